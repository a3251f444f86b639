#include <iostream>
#include <string>
#include <vector>

#include "comports.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  comports::Roots roots;
  // Test hooks: look for devices under other folders than /dev and /sys.
  for (auto it = args.begin(); it != args.end();) {
    if ((*it == "--dev-root" || *it == "--sys-root") && it + 1 != args.end()) {
      (*it == "--dev-root" ? roots.dev : roots.sys) = *(it + 1);
      it = args.erase(it, it + 2);
    } else {
      ++it;
    }
  }
  return comports::run(args, std::cout, std::cerr, roots);
}
