// The probe's window in a stress test: TForm1 created as the program creates it, on Qt's
// offscreen platform, pumped through the application's message loop, with the grid's cells and
// the end of a scan in reach.
#pragma once

#include "app/Main.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace stress {

// The rows of the grid as (ATI3 cell, ATH3 cell), rows 1 to 8.
using Grid = std::vector<std::pair<std::string, std::string>>;

class FormBench {
 public:
  FormBench();  // creates and shows Form1; the scan starts with its first Timer1 tick
  ~FormBench();
  FormBench(const FormBench&) = delete;
  FormBench& operator=(const FormBench&) = delete;

  TForm1& form() { return *form_; }
  Grid grid() const;
  // Runs the message loop until `done` holds (or `timeout` passes); `each` runs every turn.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  const std::function<void()>& each = {});
  // No port left open and no timer on: the ninth Timer1 tick has run.
  bool scan_over() const;

 private:
  TForm1* form_ = nullptr;
};

}  // namespace stress
