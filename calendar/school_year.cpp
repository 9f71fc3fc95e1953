// In progress.
#include "calendar/school_year.h"
