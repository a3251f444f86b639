#include "WorkerTestSupport.h"

#include "comm/CommMessages.h"
#include "comm/CommsLog.h"
#include "comm/SerialLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <stdexcept>

namespace workertest {

namespace {

// Posted messages do not come through here: collect() takes them off the queue and never
// dispatches them.
LRESULT CALLBACK NotifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* NotifyClass() {
  // The static runs the registration once per process, since registering the same class name again
  // would fail. A failed result is kept too, so later calls also throw.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = NotifyProc;
    wc.lpszClassName = "QuorvantWorkerTestNotify";
    return RegisterClassA(&wc) != 0;
  }();
  if (!registered)
    throw std::runtime_error("RegisterClassA failed");
  return "QuorvantWorkerTestNotify";
}

}  // namespace

NotifyWindow::NotifyWindow()
    : hwnd_(CreateWindowExA(0, NotifyClass(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                            nullptr)),
      never_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  if (hwnd_ == nullptr || never_ == nullptr)
    throw std::runtime_error("no notify window");
}

NotifyWindow::~NotifyWindow() {
  // Blocks still travelling in queued messages are released here; once the window is gone their
  // addresses would be lost.
  collect();
  DestroyWindow(hwnd_);
  CloseHandle(never_);
}

void NotifyWindow::collect() {
  MSG msg;
  while (PeekMessageA(&msg, hwnd_, 0, 0, PM_REMOVE)) {
    Posted posted{msg.message, msg.wParam, msg.lParam, {}, false};
    if (msg.message == UM_COMMDATA && msg.lParam != 0) {
      const char* block = reinterpret_cast<const char*>(msg.lParam);
      posted.bytes.assign(block, msg.wParam);
      // Reads one byte past the wParam bytes, so a poster must allocate at least wParam + 1 bytes.
      posted.nul_after_bytes = block[msg.wParam] == '\0';
      // The recorded lParam keeps the old address after this, so tests must look at bytes and not
      // follow lParam.
      LocalFree(reinterpret_cast<HLOCAL>(msg.lParam));
    }
    received_.push_back(std::move(posted));
  }
}

bool NotifyWindow::wait_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  return quorvant::test::wait_until(
      [&] {
        // Collecting before done() lets the condition be written over received_, count() or
        // data(), and empties the window's queue before the next sleep.
        collect();
        return done();
      },
      timeout,
      [this](std::chrono::milliseconds left) {
        MsgWaitForMultipleObjects(1, &never_, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
      });
}

int NotifyWindow::count(UINT message) const {
  int n = 0;
  for (const Posted& posted : received_)
    n += posted.message == message ? 1 : 0;
  return n;
}

std::vector<Posted> NotifyWindow::data() const {
  std::vector<Posted> result;
  for (const Posted& posted : received_) {
    if (posted.message == UM_COMMDATA)
      result.push_back(posted);
  }
  return result;
}

LogCapture::LogCapture() {
  AssignLogFileName(path_);
  OpenCommsLog(path_, this);
  open_ = true;
}

LogCapture::~LogCapture() {
  if (open_)
    close();
}

std::string LogCapture::close() {
  // Closing comes before reading because the last, partly filled buffer reaches the file only
  // then.
  CloseCommsLog(this);
  AssignLogFileName("");
  open_ = false;
  std::string text;
  // Binary mode keeps the CR LF pairs that Lines() and LogEntries() expect. A file that cannot be
  // opened yields an empty string.
  if (std::FILE* in = std::fopen(path_.c_str(), "rb")) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
      text.append(chunk, got);
    std::fclose(in);
  }
  return text;
}

bool LogCapture::wait_size(std::uintmax_t bytes, std::chrono::milliseconds timeout) const {
  return quorvant::test::wait_until(
      [&] {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path_, error);
        // A file that cannot be measured counts as not there yet; the error is tested first
        // because the size returned with it is the largest possible value.
        return !error && size >= bytes;
      },
      timeout);
}

PipeLog::PipeLog() {
  if (mkfifo(path_.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo failed");
  // The reading end first: the log's own open, for writing, then finds a reader and does not
  // wait for one.
  read_fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (read_fd_ < 0)
    throw std::runtime_error("the pipe's reading end did not open");
  AssignLogFileName(path_);
  OpenCommsLog(path_, this);
  open_ = true;
  // Filled through an end of its own that never waits, until the pipe takes no single byte more.
  const int fill_fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fill_fd < 0)
    throw std::runtime_error("the pipe's filling end did not open");
  const std::string chunk(4096, '#');
  // Big writes go first for speed, then single bytes for the rest. On Linux a non-blocking write
  // of 4096 bytes goes in whole or not at all, so with 100 bytes free it fails and the second pass
  // puts in those 100.
  for (std::size_t size : {chunk.size(), std::size_t{1}}) {
    for (;;) {
      const ssize_t put = ::write(fill_fd, chunk.data(), size);
      if (put <= 0)
        break;
      filled_ += static_cast<std::size_t>(put);
    }
  }
  ::close(fill_fd);
}

PipeLog::~PipeLog() {
  if (open_)
    close();
  if (read_fd_ >= 0)
    ::close(read_fd_);
}

void PipeLog::release() {
  // A second call does nothing, which lets close() call this whether or not the test already has.
  if (reader_.joinable())
    return;
  ::fcntl(read_fd_, F_SETFL, ::fcntl(read_fd_, F_GETFL) & ~O_NONBLOCK);
  // Reads until the log, the last writer, has closed the pipe.
  reader_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(read_fd_, buffer, sizeof buffer);
      if (got > 0) {
        read_.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        return;
      }
    }
  });
}

std::string PipeLog::close() {
  // The order matters: without a reader, the log's final write would block on the full pipe, and
  // the reader sees end of file only after the log closes, so join() comes last. Only then may
  // read_ be used here, as the reader thread appends to it.
  release();
  CloseCommsLog(this);
  AssignLogFileName("");
  open_ = false;
  reader_.join();
  // Drops the filling: with 65536 filler bytes and 30 logged ones, 65566 are read and the last 30
  // returned.
  return read_.size() > filled_ ? read_.substr(filled_) : std::string();
}

UnwritableLog::UnwritableLog() {
  AssignLogFileName("not-opened.log");
  ::testing::internal::CaptureStderr();
}

UnwritableLog::~UnwritableLog() {
  // Reached when a test leaves before expect_reported_once(); it ends the capture and discards the
  // text.
  if (capturing_)
    ::testing::internal::GetCapturedStderr();
  AssignLogFileName("");
}

void UnwritableLog::expect_reported_once() {
  capturing_ = false;
  const std::string errors = ::testing::internal::GetCapturedStderr();
  AssignLogFileName("");
  EXPECT_TRUE(errors.starts_with("comms log: I/O error 103: ")) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

std::string SystemText(DWORD code) {
  // The texts themselves are pinned once, against the documented ones, by the Win32 layer's
  // format_message_test; here they are what the log quotes.
  char text[512] = {};
  // Inserts are ignored because no arguments are passed for them. The returned length leaves out
  // the terminating 0 but includes the text's own CR LF.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     text, static_cast<DWORD>(sizeof text), nullptr);
  if (length == 0)
    ADD_FAILURE() << "no system text for " << code;
  return std::string(text, length);
}

std::string ErrorLine(std::string_view prefix, DWORD code) {
  // Since the system text ends in CR LF, the closing quote lands on a line of its own, which
  // LogEntries joins back.
  return std::string(prefix) + "GetLastError returned: \"" + SystemText(code) + "\"";
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

std::vector<std::string> LogEntries(const std::string& log) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos)
      end = log.size();
    std::string line = log.substr(at, end - at);
    // For example, the lines X: "bad and " become the single entry X: "bad CR LF ", the same shape
    // ErrorLine builds.
    if (line == "\"" && !entries.empty()) {
      entries.back() += "\r\n\"";
    } else {
      entries.push_back(std::move(line));
    }
    // For a last line without CR LF this steps beyond the end of the log, which ends the loop.
    at = end + 2;
  }
  return entries;
}

namespace {
constexpr std::string_view AnyText = "GetLastError returned: \"<any>";
}

std::string AnyErrorLine(std::string_view prefix) {
  return std::string(prefix) + std::string(AnyText);
}

::testing::AssertionResult LogMatches(const std::string& log,
                                      const std::vector<std::string>& expected) {
  const std::vector<std::string> entries = LogEntries(log);
  bool same = entries.size() == expected.size();
  // Checking same first keeps expected[i] in range when the counts differ, and stops at the first
  // mismatch.
  for (std::size_t i = 0; same && i < entries.size(); ++i) {
    const std::string& want = expected[i];
    const std::size_t any = want.find(AnyText);
    if (any != std::string::npos && any + AnyText.size() == want.size()) {
      const std::string head = want.substr(0, any) + "GetLastError returned: \"";
      // The size check is needed because head itself ends in a quote: an entry equal to head would
      // pass both other tests with that one quote, though it holds no text or closing quote.
      same = entries[i].starts_with(head) && entries[i].ends_with("\"") &&
             entries[i].size() > head.size();
    } else {
      same = entries[i] == want;
    }
  }
  if (same)
    return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "log entries:\n";
  for (const std::string& entry : entries)
    failure << "  [" << entry << "]\n";
  failure << "expected:\n";
  for (const std::string& entry : expected)
    failure << "  [" << entry << "]\n";
  return failure;
}

OpenPort::OpenPort() {
  handle_ = CreateFileA(device_.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    throw std::runtime_error("scripted device did not open");
  // Only the gap between bytes is timed, so a read that has received nothing yet does not time
  // out.
  COMMTIMEOUTS timeouts{250, 0, 0, 0, 0};
  SetCommTimeouts(handle_, &timeouts);
}

OpenPort::~OpenPort() {
  CloseHandle(handle_);
}

std::vector<win32ext::ScriptedRecord> OpenPort::calls(std::string_view name) const {
  std::vector<win32ext::ScriptedRecord> result;
  for (const auto& record : device_.calls()) {
    if (record.call == name)
      result.push_back(record);
  }
  return result;
}

bool OpenPort::wait_calls(std::string_view name, std::size_t count,
                          std::chrono::milliseconds timeout) const {
  // The device offers no wait for this.
  return quorvant::test::wait_until([&] { return calls(name).size() >= count; }, timeout);
}

void WorkerTest::SetUp() {
  win32ext::clear_faults();
  win32ext::clear_debug_output();
  // A baseline rather than zero, so blocks that were outstanding before the test are not charged
  // to it.
  blocks_at_start_ = win32ext::local_blocks_outstanding();
}

void WorkerTest::TearDown() {
  win32ext::clear_faults();
  // Runs before the members of a derived fixture are destroyed, so a data message not yet
  // collected from a NotifyWindow member still counts as a leak. Releasing more blocks than were
  // allocated gives a negative number and fails as well.
  EXPECT_EQ(blocks_outstanding(), 0) << "local blocks leaked";
}

long WorkerTest::blocks_outstanding() const {
  return win32ext::local_blocks_outstanding() - blocks_at_start_;
}

}  // namespace workertest
