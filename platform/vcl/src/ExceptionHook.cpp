/*
 * Passes exceptions from event handlers to one process-wide handler, which writes to standard
 * error until replaced.
 */
#include <vcl/ExceptionHook.h>

#include <atomic>
#include <cstdio>

namespace {

void WriteToStandardError(TObject*, const std::exception* E) {
  std::fprintf(stderr, "Exception: %s\n", E != nullptr ? E->what() : "unknown exception");
  std::fflush(stderr);
}

std::atomic<TExceptionHandler> InstalledHandler{&WriteToStandardError};

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler Handler) {
  InstalledHandler.store(Handler != nullptr ? Handler : &WriteToStandardError);
}

void HandleEventException(TObject* Sender) {
  const TExceptionHandler Handler = InstalledHandler.load();
  try {
    // Rethrows the current exception to find its type, so callers must be inside a catch block.
    throw;
  } catch (const std::exception& E) {
    Handler(Sender, &E);
  } catch (...) {
    Handler(Sender, nullptr);
  }
}
