// SPDX-License-Identifier: MIT
// The ldexpl tool as its users see it: the lines it prints for a table of arguments, its JSON
// read back, and every kind of bad command line rejected with status 2 and nothing on stdout.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/run_tool.h"

namespace {

using testing_support::run_tool;
using testing_support::ToolRun;

// Each test starts the tool through run_tool with a list of words and compares the captured
// status, stdout and stderr. Printed and Rejected are rows of two tables, each table fed to one
// parameterised test body, so a new case is a new row. The JSON tests go through a small
// recursive-descent reader that fills a tree of Value nodes and reports success or failure once,
// from parse. No state passes between tests: every run is a fresh process and every reader starts
// at the beginning of its own text.
struct Printed {
  // Becomes part of the test's name through the generator at the end of the table, so it must be
  // unique there and hold just letters, digits and underscores.
  const char* name;
  std::vector<std::string> arguments;
  // Compared with the whole of stdout, so spacing, line order and the final newline all count.
  std::string expected;
  friend void PrintTo(const Printed& printed, std::ostream* out) { *out << printed.name; }
};

class PrintsOneLinePerMode : public ::testing::TestWithParam<Printed> {};

TEST_P(PrintsOneLinePerMode, AsExpected) {
  const ToolRun run = run_tool(GetParam().arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, GetParam().expected);
  EXPECT_EQ(run.err, "");
}

// 3 * 2^4 is 48, shown as 0xcp+2 (12 * 4) and stored with biased exponent 0x4004, which is 16383 +
// 5, since 48 = 1.5 * 2^5. 2^-16446 is half the smallest subnormal: to-nearest resolves the tie to
// the even zero, while upward gives that subnormal. The expected errno follows the returned value,
// not the flags: the upward row leaves it unchanged although underflow is raised, and so does the
// row held at the largest finite value although overflow is raised.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PrintsOneLinePerMode,
    ::testing::Values(
        Printed{"exact_in_every_mode",
                {"3", "4"},
                "to-nearest   hex=0xcp+2  dec=48  bits=4004:C000000000000000  errno=unchanged  flags=none\n"
                "toward-zero  hex=0xcp+2  dec=48  bits=4004:C000000000000000  errno=unchanged  flags=none\n"
                "upward       hex=0xcp+2  dec=48  bits=4004:C000000000000000  errno=unchanged  flags=none\n"
                "downward     hex=0xcp+2  dec=48  bits=4004:C000000000000000  errno=unchanged  flags=none\n"},
        Printed{"total_underflow_except_upward",
                {"1", "-16446"},
                "to-nearest   hex=0x0p+0  dec=0  bits=0000:0000000000000000  errno=ERANGE  flags=inexact,underflow\n"
                "toward-zero  hex=0x0p+0  dec=0  bits=0000:0000000000000000  errno=ERANGE  flags=inexact,underflow\n"
                "upward       hex=0x0.000000000000001p-16385  dec=3.64519953188247460253e-4951  "
                "bits=0000:0000000000000001  errno=unchanged  flags=inexact,underflow\n"
                "downward     hex=0x0p+0  dec=0  bits=0000:0000000000000000  errno=ERANGE  flags=inexact,underflow\n"},
        Printed{"overflow_to_minus_infinity",
                {"--mode", "to-nearest", "-1", "16384"},
                "to-nearest   hex=-inf  dec=-inf  bits=FFFF:8000000000000000  errno=ERANGE  flags=inexact,overflow\n"},
        Printed{"overflow_held_at_the_largest",
                {"--mode", "toward-zero", "0x1p16383", "2147483647"},
                "toward-zero  hex=0xf.fffffffffffffffp+16380  dec=1.18973149535723176502e+4932  "
                "bits=7FFE:FFFFFFFFFFFFFFFF  errno=unchanged  flags=inexact,overflow\n"},
        Printed{"minus_zero_with_the_largest_power",
                {"--mode", "upward", "-0", "2147483647"},
                "upward       hex=-0x0p+0  dec=-0  bits=8000:0000000000000000  errno=unchanged  flags=none\n"},
        Printed{"infinity",
                {"--mode", "downward", "inf", "-5"},
                "downward     hex=inf  dec=inf  bits=7FFF:8000000000000000  errno=unchanged  flags=none\n"},
        Printed{"quiet_nan",
                {"--mode", "upward", "nan", "3"},
                "upward       hex=nan  dec=nan  bits=7FFF:C000000000000000  errno=unchanged  flags=none\n"},
        Printed{"signalling_nan_as_bits_raises_nothing",
                {"--bits", "--mode", "to-nearest", "ffff:8000000000000001", "-2147483648"},
                "to-nearest   hex=-snan  dec=-snan  bits=FFFF:8000000000000001  errno=unchanged  flags=none\n"},
        Printed{"pseudo_denormal_comes_back_normalised",
                {"--bits", "--mode", "to-nearest", "0000:8000000000000000", "0"},
                "to-nearest   hex=0x8p-16385  dec=3.36210314311209350626e-4932  bits=0001:8000000000000000  "
                "errno=unchanged  flags=none\n"},
        Printed{"unnormal_comes_back_as_received",
                {"--bits", "--mode", "to-nearest", "3FFF:4000000000000000", "1"},
                "to-nearest   hex=unnormal  dec=unnormal  bits=3FFF:4000000000000000  errno=unchanged  flags=none\n"}),
    [](const ::testing::TestParamInfo<Printed>& info) { return std::string(info.param.name); });

// A reader for the small JSON the tool writes: objects, arrays, strings and integers.
class Json {
 public:
  explicit Json(std::string text) : text_(std::move(text)) {}

  // There is no tag for the kind: the member that is filled tells it. Looking up an absent key
  // with object[...] inserts an empty Value, so a missing string field fails a comparison with
  // non-empty text instead of throwing.
  struct Value {
    std::string string;  // strings and numbers, as written
    std::vector<Value> array;
    std::map<std::string, Value> object;
  };

  // Succeeds only if one value was read and nothing but white space follows it. Call it once per
  // reader, since neither the position nor ok_ is reset. After a failure the tree may be partly
  // filled, so check the result before using it.
  bool parse(Value& value) {
    parse_value(value);
    skip_space();
    return ok_ && position_ == text_.size();
  }

 private:
  void skip_space() {
    while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_])) != 0) {
      ++position_;
    }
  }
  // Consumes c if it is the next character after white space. A miss does not touch ok_, which
  // lets callers probe for optional tokens; where the token is required, they fold the result into
  // ok_ themselves.
  bool take(char c) {
    skip_space();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }
  void parse_string(std::string& out) {
    if (!take('"')) {
      ok_ = false;
      return;
    }
    // Copies characters verbatim, white space included, up to the next quote. Running off the end
    // of the text leaves the closing take to fail.
    while (position_ < text_.size() && text_[position_] != '"') {
      out += text_[position_++];
    }
    ok_ = ok_ && take('"');
  }
  // Chooses the kind from the first character and recurses for members and elements. On entry with
  // ok_ already false it consumes nothing, so an error deep in the tree ends every enclosing loop.
  void parse_value(Value& value) {
    skip_space();
    if (!ok_ || position_ >= text_.size()) {
      ok_ = false;
    } else if (take('{')) {
      if (take('}')) {
        return;
      }
      // After a comma another member must follow, so {"a":1,} fails when parse_string finds no
      // opening quote. A repeated key parses into the same entry and adds to what it holds.
      do {
        std::string key;
        parse_string(key);
        ok_ = ok_ && take(':');
        parse_value(value.object[key]);
      } while (ok_ && take(','));
      ok_ = ok_ && take('}');
    } else if (take('[')) {
      if (take(']')) {
        return;
      }
      do {
        // The element is added first and filled in place. Nested arrays grow inside that element,
        // so the reference from back() stays valid during the recursion.
        value.array.emplace_back();
        parse_value(value.array.back());
      } while (ok_ && take(','));
      ok_ = ok_ && take(']');
    } else if (text_[position_] == '"') {
      parse_string(value.string);
    } else {
      while (position_ < text_.size() && (text_[position_] == '-' || std::isdigit(text_[position_]) != 0)) {
        value.string += text_[position_++];
      }
      // No digit or minus sign here means that the value is of no supported kind, such as true or
      // null, or is absent, as after the comma in [1,].
      ok_ = ok_ && !value.string.empty();
    }
  }

  std::string text_;
  std::size_t position_ = 0;
  // Once false it stays false: later updates are and-ed with it, which also stops further tokens
  // from being taken.
  bool ok_ = true;
};

TEST(Json, CarriesTheSameFactsAsTheText) {
  const ToolRun run = run_tool({"--json", "1", "-16446"});
  ASSERT_EQ(run.status, 0) << run.err;
  Json::Value document;
  ASSERT_TRUE(Json(run.out).parse(document)) << run.out;
  EXPECT_EQ(document.object["x"].string, "3FFF:8000000000000000");
  EXPECT_EQ(document.object["exp"].string, "-16446");
  const std::vector<Json::Value>& results = document.object["results"].array;
  ASSERT_EQ(results.size(), 4U);
  const std::vector<std::string> modes{"to-nearest", "toward-zero", "upward", "downward"};
  for (std::size_t i = 0; i < results.size(); ++i) {
    // A copy, because results is const and the map's operator[] needs a non-const object.
    Json::Value result = results[i];
    EXPECT_EQ(result.object["mode"].string, modes[i]);
    // Only upward returns a non-zero value for 2^-16446, so only there does errno stay unchanged;
    // both flags are raised in all four modes.
    const bool upward = modes[i] == "upward";
    EXPECT_EQ(result.object["bits"].string, upward ? "0000:0000000000000001" : "0000:0000000000000000");
    EXPECT_EQ(result.object["errno"].string, upward ? "unchanged" : "ERANGE");
    ASSERT_EQ(result.object["flags"].array.size(), 2U);
    EXPECT_EQ(result.object["flags"].array[0].string, "inexact");
    EXPECT_EQ(result.object["flags"].array[1].string, "underflow");
  }
}

TEST(Json, ListsNoFlagsAsAnEmptyArray) {
  const ToolRun run = run_tool({"--json", "--mode", "upward", "3", "4"});
  Json::Value document;
  ASSERT_TRUE(Json(run.out).parse(document)) << run.out;
  // One mode was asked for, so one result is expected; the assertion also guards the index below.
  ASSERT_EQ(document.object["results"].array.size(), 1U);
  Json::Value result = document.object["results"].array[0];
  EXPECT_EQ(result.object["decimal"].string, "48");
  EXPECT_EQ(result.object["hex"].string, "0xcp+2");
  EXPECT_TRUE(result.object["flags"].array.empty());
}

struct Rejected {
  const char* name;
  std::vector<std::string> arguments;
  std::string names;  // what the message must quote
  friend void PrintTo(const Rejected& rejected, std::ostream* out) { *out << rejected.name; }
};

class RejectsBadInput : public ::testing::TestWithParam<Rejected> {};

TEST_P(RejectsBadInput, WithStatusTwoOneLineNamingItAndNothingOnStdout) {
  const ToolRun run = run_tool(GetParam().arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Looks for a fragment only, so the rest of the message can be reworded without changing the
  // table.
  EXPECT_NE(run.err.find(GetParam().names), std::string::npos) << run.err;
  // The first newline must be the last character. With an empty stderr both sides would equal
  // npos, so it is the check above that demands a message.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

// The two out-of-range powers lie one past either end of a 32-bit int. In the last rows the
// doubled backslashes stand for visible escapes: a real newline between 1 and 2 must be shown as a
// backslash and an n, and a quote inside the argument is escaped so that it cannot pass for the
// closing one.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RejectsBadInput,
    ::testing::Values(
        Rejected{"not_a_number", {"abc", "1"}, "'abc'"}, Rejected{"trailing_junk_in_x", {"1.5x", "1"}, "'1.5x'"},
        Rejected{"leading_space_in_x", {" 1", "1"}, "' 1'"}, Rejected{"empty_x", {"", "1"}, "''"},
        Rejected{"x_beyond_the_format", {"1e99999", "1"}, "'1e99999'"},
        Rejected{"exp_beyond_int", {"1", "2147483648"}, "'2147483648'"},
        Rejected{"exp_below_int", {"1", "-2147483649"}, "'-2147483649'"},
        Rejected{"exp_not_an_integer", {"1", "2.5"}, "'2.5'"}, Rejected{"exp_with_trailing_junk", {"1", "4x"}, "'4x'"},
        Rejected{"short_pattern", {"--bits", "3FFF:80000", "1"}, "'3FFF:80000'"},
        Rejected{"pattern_without_colon", {"--bits", "3FFF80000000000000000", "1"}, "'3FFF80000000000000000'"},
        Rejected{"pattern_with_a_bad_digit", {"--bits", "3FFF:800000000000000G", "1"}, "'3FFF:800000000000000G'"},
        Rejected{"missing_exp", {"1"}, "missing"}, Rejected{"no_arguments", {}, "missing"},
        Rejected{"extra_argument", {"1", "2", "3"}, "'3'"},
        Rejected{"unknown_mode", {"--mode", "sideways", "1", "1"}, "'sideways'"},
        Rejected{"mode_without_value", {"1", "1", "--mode"}, "--mode"},
        Rejected{"unknown_option", {"--frob", "1", "1"}, "'--frob'"},
        // Whatever an argument holds, the message stays one line and shows it unambiguously.
        Rejected{"newline_in_x", {"1\n2", "1"}, "'1\\n2'"},
        Rejected{"tab_and_quote_in_exp", {"1", "4\t'"}, "'4\\t\\''"},
        Rejected{"control_and_non_ascii_bytes", {"--mode", "\x1b[2J\xc3\xa9", "1", "1"}, "'\\x1b[2J\\xc3\\xa9'"},
        Rejected{"newline_in_option", {"--fr\nob", "1", "1"}, "'--fr\\nob'"}),
    [](const ::testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

TEST(HelpAndVersion, PrintUsageAndVersion) {
  const ToolRun help = run_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(help.out.rfind("Usage: ldexpl", 0), 0U) << help.out;
  const ToolRun version = run_tool({"--version"});
  EXPECT_EQ(version.status, 0);
  // LDEXPL_VERSION must be a string literal, as it is joined to its neighbours at compile time.
  EXPECT_EQ(version.out, "ldexpl " LDEXPL_VERSION "\n");
}

}  // namespace
