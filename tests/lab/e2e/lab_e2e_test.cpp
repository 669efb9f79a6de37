// The real quarn.exe against the audio lab: every command end to end, through the lab's doubles
// of Core Audio, with levels and mutes that last from one run to the next. After every run the
// lab's ledger must show that quarn released everything it obtained.
#include "tests/lab/e2e/lab_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;

// The output is a pipe: quarn writes in the ANSI code page, 1252.
const std::string desktop_info = crlf_lines({
    "========================================",
    "Speakers (Lab)",
    "    [M] Speakers (Lab) (ch=1)",
    "    [0] Speakers (ch=2)",
    "    [1]  (ch=2)",
    "    [2] Line In (ch=2)",
    "    [3] CD In (ch=2)",
    "    [4] Mic In (ch=2)",
    "",
    "========================================",
    "Headphones (Lab)",
    "    [M] Headphones (Lab) (ch=1)",
    "    [0] Headphones (ch=2)",
    "",
    "========================================",
    "Digital Output (Lab)",
    "    [M] Digital Output (Lab) (ch=1)",
    "",
    "========================================",
    "Microphone (Lab)",
    "    [M] Microphone (Lab) (ch=1)",
    "    [0] Mic In (ch=2)",
    "",
    "========================================",
    "Line In (Lab)",
    "    [M] Line In (Lab) (ch=1)",
    "    [0] Line In (ch=2)",
    "",
});

TEST(lab_pages, device_information_shows_the_numbered_controls_of_the_desktop_codec) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const lab_session lab(L"desktop.json", L"pages_d");
  const child_result result = lab.run({L"-d"});
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_EQ(result.output, desktop_info);
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(lab.ledger_problems(), "");
}

} // namespace
