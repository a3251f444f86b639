/*
 * Passes the arguments after the program name to comports::run and exits with its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "comports.h"

int main(int argc, char** argv) {
  return comports::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
