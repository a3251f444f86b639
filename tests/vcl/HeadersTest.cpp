// Every public header compiles on its own: each is included first in a translation unit of its
// own through the table below, here all of them together after the unit headers.
#include <vcl/Buttons.h>
#include <vcl/Classes.h>
#include <vcl/Controls.h>
#include <vcl/ExtCtrls.h>
#include <vcl/Forms.h>
#include <vcl/Graphics.h>
#include <vcl/StdCtrls.h>
#include <vcl/SysUtils.h>
#include <vcl/TextFile.h>

#include <gtest/gtest.h>

TEST(Headers, ExceptionsCarryTheirMessageAndCode) {
  const EInOutError Error(105, "File not open for output");
  EXPECT_EQ(Error.ErrorCode, 105);
  EXPECT_EQ(Error.Message(), "File not open for output");
  EXPECT_STREQ(Error.what(), "File not open for output");
  const Exception& Base = Error;
  EXPECT_EQ(Base.Message(), "File not open for output");
}
