#include "front/command_state.h"
#include "front/console.h"
#include "support/recording_mixer.h"
#include "support/run_captured.h"
#include "support/stdout_capture.h"

#include "fake_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A device name in three scripts, with a character beyond the basic plane and a "%%".
const wchar_t* const mixed_name = L"Lautsprecher \u30b9\u30d4\u30fc\u30ab\u30fc "
                                  L"\u0413\u0440\u043e\u043c\u043a\u043e\u0433\u043e\u0432"
                                  L"\u043e\u0440\u0438\u0442\u0435\u043b\u044c "
                                  L"\U0001F50A 100%%";

// Runs arguments through the entry with the code page the output asks for, as the program
// does, against a recording mixer whose device has name.
uint32_t run_entry(std::initializer_list<const wchar_t*> arguments, const wchar_t* name,
                   std::string* bytes = nullptr) {
  command_state state;
  state.code_page = standard_output_code_page();
  recording_mixer* mixer = new recording_mixer;
  mixer->config.device_name = name;
  mixer->config.control_name = name;
  state.mixer.reset(mixer);
  uint32_t result = 0;
  const std::string output = run_captured(state, arguments, &result);
  if (bytes)
    *bytes = output;
  return result;
}

TEST(console_output, a_console_gets_every_character_as_utf16) {
  fakes::fake_console console;
  console.standard[STD_OUTPUT_HANDLE] = console.console;
  EXPECT_EQ(standard_output_code_page(), static_cast<uint32_t>(CP_UTF8));
  std::string bytes;
  EXPECT_EQ(run_entry({L"m50!", L"x"}, mixed_name, &bytes), 40005u);
  // Nothing went through the byte stream; the console shows the names whole, "%%" as it is in
  // a name, and the message.
  EXPECT_EQ(bytes, "");
  const std::wstring name = mixed_name;
  EXPECT_EQ(console.shown(), L"Device: " + name + L"\r\nControl: " + name +
                                 L" : Volume =  50 [Mute]\r\nparameter error.");
  for (const fakes::fake_console::write_call& call : console.writes)
    EXPECT_EQ(call.console, console.console);
}

TEST(console_output, a_console_page_is_shown_as_it_is) {
  fakes::fake_console console;
  console.standard[STD_OUTPUT_HANDLE] = console.console;
  command_state state;
  state.code_page = standard_output_code_page();
  EXPECT_TRUE(write_page(to_console_text(state, L"Volume(0-100)%\r\n\u203b ch=2 %%\r\n")));
  EXPECT_EQ(console.shown(), L"Volume(0-100)%\r\n\u203b ch=2 %%\r\n");
}

TEST(console_output, a_pipe_or_a_file_gets_bytes_in_the_consoles_code_page) {
  fakes::fake_console console; // standard output is the pipe
  console.output_cp = 1252;
  EXPECT_EQ(standard_output_code_page(), 1252u);
  std::string bytes;
  EXPECT_EQ(run_entry({L"m50"}, L"K\u00fcche 100%%", &bytes), 0u);
  EXPECT_EQ(bytes, "Device: K\xfc"
                   "che 100%%\r\nControl: K\xfc"
                   "che 100%% : Volume =  50\r\n");
  EXPECT_TRUE(console.writes.empty());

  console.output_cp = 437; // a character the code page lacks becomes "?" as before
  EXPECT_EQ(run_entry({L"m"}, L"\u30b9\u30d4\u30fc\u30ab\u30fc", &bytes), 0u);
  EXPECT_EQ(bytes, "Device: ?????\r\n");
  EXPECT_TRUE(console.writes.empty());
}

TEST(console_output, long_texts_go_in_pieces_that_keep_pairs_whole) {
  struct piece_case {
    const char* what;
    DWORD takes_at_most;
  } const cases[] = {{"the console takes every piece whole", 0},
                     {"the console takes less than it was given", 3001}};
  // 8191 units, then a pair across the 8192nd unit, then more.
  std::wstring text(8191, L'a');
  text += L"\U0001F50A";
  text += std::wstring(20000, L'\u30b9');
  for (const piece_case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::fake_console console;
    console.standard[STD_OUTPUT_HANDLE] = console.console;
    console.takes_at_most = c.takes_at_most;
    command_state state;
    state.code_page = standard_output_code_page();
    EXPECT_TRUE(write_page(to_console_text(state, text.c_str())));
    EXPECT_EQ(console.shown(), text);
    ASSERT_GT(console.writes.size(), 2u);
    for (const fakes::fake_console::write_call& call : console.writes) {
      EXPECT_LE(call.text.size(), 8192u);
      EXPECT_FALSE(IS_HIGH_SURROGATE(call.text.back()));
    }
    EXPECT_EQ(console.writes[0].text.size(), c.takes_at_most ? 3001u : 8191u);
  }
}

TEST(console_output, a_console_that_takes_nothing_fails_the_output) {
  fakes::fake_console console;
  console.standard[STD_OUTPUT_HANDLE] = console.console;
  console.standard[STD_ERROR_HANDLE] = console.console;
  console.fails_from_write = 1;
  std::string bytes;
  stdout_capture errors(stderr);
  EXPECT_EQ(run_entry({L"m50", L"m40"}, L"Speakers", &bytes), 40008u);
  EXPECT_EQ(bytes, "");
  // The first write went through; the message went to the console of standard error, which
  // fails all the same here, and nowhere else.
  ASSERT_EQ(console.writes.size(), 1u);
  EXPECT_EQ(console.writes[0].text, L"Device: ");
  EXPECT_EQ(errors.text(), "");
}

TEST(console_output, the_message_of_a_failed_output_reaches_a_console_on_standard_error) {
  fakes::fake_console console;
  console.standard[STD_ERROR_HANDLE] = console.console;
  std::string errors;
  uint32_t result = 0;
  {
    failing_stdout broken;
    command_state state;
    state.code_page = standard_output_code_page();
    state.mixer.reset(new recording_mixer);
    errors = run_captured(state, {L"m50"}, &result, stderr);
  }
  EXPECT_EQ(result, 40008u);
  EXPECT_EQ(console.shown(), L"Output failed.");
  EXPECT_EQ(errors, "");
}

TEST(console_output, the_message_for_a_failed_console_goes_to_a_file_in_its_code_page) {
  fakes::fake_console console;
  console.standard[STD_OUTPUT_HANDLE] = console.console; // standard error stays a file
  console.output_cp = 1252;
  console.fails_from_write = 0;
  stdout_capture errors(stderr);
  command_state state;
  state.code_page = standard_output_code_page();
  // A message with a character that UTF-8 and code page 1252 write differently.
  EXPECT_FALSE(write_page(to_console_text(state, L"K\u00fcche")));
  write_error(to_console_text(state, L"K\u00fcche"));
  EXPECT_EQ(errors.text(), "K\xfc"
                           "che");
}

TEST(console, converts_to_the_state_code_page_and_reuses_one_buffer) {
  command_state state;
  state.code_page = 1252;
  EXPECT_STREQ(to_console_text(state, L"K\u00fcche"), "K\xfc"
                                                      "che");
  state.code_page = 932;
  EXPECT_STREQ(to_console_text(state, L"\u30c6"), "\x83\x65");
  state.code_page = CP_UTF8;
  const char* first = to_console_text(state, L"abcdefghijklmnop");
  const char* second = to_console_text(state, L"xy");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "xy");
  // A code page the system does not have converts nothing.
  state.code_page = 12345;
  EXPECT_STREQ(to_console_text(state, L"abc"), "");
  EXPECT_EQ(state.console_text.capacity(), 0u);
}

TEST(console, a_conversion_that_fills_the_capacity_exactly_keeps_its_terminator_inside) {
  command_state state;
  state.code_page = 1252;
  // 15 units and the terminator need 16 bytes and one more: storage for 24.
  to_console_text(state, std::wstring(15, L'a').c_str());
  ASSERT_EQ(state.console_text.capacity(), 24u);
  // 23 units and the terminator need 24 bytes, and the extra terminator one more.
  const std::wstring longer(23, L'b');
  EXPECT_EQ(std::string(to_console_text(state, longer.c_str())), std::string(23, 'b'));
  EXPECT_GE(state.console_text.capacity(), 25u);
  // A long name, then the Japanese help page in a single-byte code page: each unit one byte.
  for (size_t units = 380; units < 400; ++units) {
    to_console_text(state, std::wstring(units, L'n').c_str());
    const std::wstring page(units + 6, L'\u30d8');
    EXPECT_EQ(std::string(to_console_text(state, page.c_str())), std::string(units + 6, '?'));
  }
}

TEST(console, pages_are_written_as_they_are_and_never_as_formats) {
  for (const char* page : {"100%%", "%%%", "%s %n %d", "a%", "", "Rate 50%% Max\r\n"}) {
    std::string written;
    {
      stdout_capture capture;
      write_page(page);
      written = capture.text();
    }
    EXPECT_EQ(written, page);
  }
}

TEST(console, status_lines_end_in_one_cr_lf) {
  command_state state;
  state.code_page = CP_UTF8;
  stdout_capture capture;
  write_device_line(state, L"Speakers %s%n");
  write_status_line(state, L"Master", 0, false);
  write_status_line(state, L"Master", 100, true);
  EXPECT_EQ(capture.text(), "Device: Speakers %s%n\r\n"
                            "Control: Master : Volume =   0\r\n"
                            "Control: Master : Volume =  100 [Mute]\r\n");
}

TEST(console, writers_tell_when_standard_output_fails) {
  command_state state;
  state.code_page = CP_UTF8;
  // Bigger than the CRT's buffer, so that the page fails in fwrite, not only at the flush.
  const std::string page(10000, 'x');
  for (const bool fails : {false, true}) {
    std::vector<bool> written;
    std::string output;
    {
      stdout_capture capture;
      std::unique_ptr<failing_stdout> failing(fails ? new failing_stdout : nullptr);
      written.push_back(write_page(page.c_str()));
      written.push_back(write_page("short"));
      written.push_back(write_device_line(state, L"Speakers"));
      written.push_back(write_status_line(state, L"Master", 50, true));
      failing.reset();
      output = capture.text();
    }
    EXPECT_EQ(written, std::vector<bool>(4, !fails)) << fails;
    EXPECT_EQ(output.size(), fails ? 0u : 10000u + 5 + 18 + 39) << fails;
  }
}

// A process started without standard output writes nowhere, and that is no failure, for a
// page bigger than the CRT's buffer as for a line: nothing goes to the CRT's stream, which
// has no file to write to (here one that fails every write). So does one handed a value that
// names no handle of it (the double's stale value), as a Windows-subsystem program may get a
// console's.
TEST(console, without_standard_output_every_write_goes_nowhere_and_succeeds) {
  command_state state;
  state.code_page = CP_UTF8;
  const std::string page(10000, 'x');
  for (const HANDLE none :
       {HANDLE(nullptr), INVALID_HANDLE_VALUE, fakes::fake_console::handle(3)}) {
    fakes::fake_console console;
    console.standard[STD_OUTPUT_HANDLE] = none;
    std::vector<bool> written;
    {
      failing_stdout failing;
      written.push_back(write_page(page.c_str()));
      written.push_back(write_raw(page.data(), page.size()));
      written.push_back(write_page("short"));
      written.push_back(write_device_line(state, L"Speakers"));
      written.push_back(write_status_line(state, L"Master", 50, true));
    }
    EXPECT_EQ(written, std::vector<bool>(5, true)) << none;
    EXPECT_TRUE(console.writes.empty()) << none;
  }
}

TEST(console, names_cannot_forge_lines) {
  command_state state;
  state.code_page = CP_UTF8;
  std::string output;
  {
    stdout_capture capture;
    write_device_line(state, L"Line\nControl: forged : Volume =  0\r");
    write_status_line(state, L"Tab\there\x7f\x1b 50%%", 5, false);
    output = capture.text();
  }
  EXPECT_EQ(output, "Device: Line?Control: forged : Volume =  0?\r\n"
                    "Control: Tab?here?? 50%% : Volume =   5\r\n");
  wide_text page;
  page.append(L"a\r\n");
  page.append_name(L"b\r\nc");
  EXPECT_STREQ(page.text(), L"a\r\nb??c");
  EXPECT_EQ(page.length(), 7u);
}

TEST(console, volumes_print_as_a_blank_signed_three_column_number) {
  struct volume_case {
    int32_t volume;
    const char* shown;
  } const cases[] = {
      {0, "  0"},
      {5, "  5"},
      {50, " 50"},
      {100, " 100"},
      {-5, " -5"},
      {-100, "-100"},
      {1234, " 1234"},
      {INT32_MIN, "-2147483648"},
      {INT32_MAX, " 2147483647"},
  };
  for (const volume_case& c : cases) {
    char out[16];
    format_volume(c.volume, out);
    EXPECT_STREQ(out, c.shown) << c.volume;
  }
}

} // namespace
