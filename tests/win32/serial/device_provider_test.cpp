// How CreateFileA finds devices that are neither terminals nor files: the providers registered
// with the layer claim their paths first, and a path none claims goes the usual way.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "serial/device_provider.h"
#include "serial_support.h"

namespace {

using namespace quorvant::test;
using win32::serial::DeviceProvider;
using win32::serial::ProvidedDevice;

// A device with nothing attached that takes every write.
class QuietDevice final : public win32::serial::Device {
 public:
  void close() override {}
  DWORD apply(const DCB&) override { return 0; }
  DCB report(const DCB& kept) override { return kept; }
  win32::serial::Received receive(std::size_t, const DCB&) override { return {}; }
  win32::serial::Sent send(const char*, std::size_t size) override { return {size}; }
};

constexpr const char* kOpens = "/dev/quorvant-provider-test/opens";
constexpr const char* kRefuses = "/dev/quorvant-provider-test/refuses";
constexpr DWORD kInitialBaud = CBR_2400;

class TestProvider final : public DeviceProvider {
 public:
  std::optional<ProvidedDevice> open(const std::string& path) override {
    if (path == kOpens) {
      ProvidedDevice opened{std::make_unique<QuietDevice>()};
      opened.initial.DCBlength = sizeof(DCB);
      opened.initial.BaudRate = kInitialBaud;
      opened.initial.ByteSize = 8;
      opened.initial.fBinary = TRUE;
      return opened;
    }
    if (path == kRefuses)
      return ProvidedDevice{nullptr, {}, ERROR_SHARING_VIOLATION};
    return std::nullopt;
  }
};

void register_test_provider() {
  static TestProvider provider;
  static const bool registered = (win32::serial::register_device_provider(provider), true);
  (void)registered;
}

struct ProviderRow {
  const char* name;
  const char* target;  // what COM5 links to
  DWORD error;         // what CreateFileA("COM5") fails with; 0: it opens the provider's device
};

class Providers : public SerialTest, public ::testing::WithParamInterface<ProviderRow> {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    register_test_provider();
  }
};

TEST_P(Providers, ClaimTheirPathsAndLeaveTheRest) {
  const ProviderRow& row = GetParam();
  map_.link("COM5", row.target);
  HANDLE port = open_port("COM5");
  if (row.error != 0) {
    EXPECT_EQ(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), row.error);
    return;
  }
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(GetFileType(port), static_cast<DWORD>(FILE_TYPE_CHAR));
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_EQ(dcb.BaudRate, kInitialBaud);  // the provider's initial DCB
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, "AT\r", 3, &written, nullptr) || GetLastError() == ERROR_IO_PENDING);
  EXPECT_TRUE(CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Providers,
    ::testing::Values(ProviderRow{"Opens", kOpens, 0},
                      ProviderRow{"RefusesWithItsCode", kRefuses, ERROR_SHARING_VIOLATION},
                      // Unclaimed: the usual way, where nothing is there.
                      ProviderRow{"UnclaimedPath", "/dev/quorvant-provider-test/other",
                                  ERROR_FILE_NOT_FOUND}),
    [](const ::testing::TestParamInfo<ProviderRow>& row) { return std::string(row.param.name); });

}  // namespace
