// In progress.
#include "calendar/birth_date.h"
