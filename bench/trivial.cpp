// The yardstick of the start-up benchmark: a C++ program that does nothing but
// start itself once more, as permina does for its relaunch (an execv of
// /proc/self/exe with one argument), and then ends.
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::string self = "/proc/self/exe";  // touches the C++ runtime, as any C++ program would
    std::string run = "--run";
    char* const args[] = {argv[0], run.data(), nullptr};
    ::execv(self.c_str(), args);
    return 1;
  }
  return 0;
}
