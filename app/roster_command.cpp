#include "app/roster_command.h"

#include "app/platform.h"

// Stands in until the roster reader is here.
int runRosterCommand(const RosterCommand&) {
  platform::standardError().write("エラー: 名簿の読み込みはまだ使えません\n");
  return 1;
}
