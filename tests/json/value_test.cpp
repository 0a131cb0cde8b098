/*
 * Tests the JSON value layer. `parse` must refuse text that strict JSON forbids and give a
 * non-empty message, keep integers apart from doubles, cap nesting at 127 levels, and keep the
 * later value of a repeated key. `to_compact`, `to_pretty` and `write_string` must sort object
 * keys, escape only what JSON requires, write doubles so they read back as the same double, and
 * write non-finite numbers as null. Most checks parse the writer's output again and compare the
 * Values, so reader and writer are tested against each other.
 */
#include "json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvu::json {
namespace {

// Builds `depth` nested arrays with an empty innermost one, e.g. nested(3) is "[[[]]]", which is
// exactly 3 levels deep.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParse, StrictTextIsRefused) {
  const char* bad[] = {
      "",                // no value at all
      "   ",             //
      "\xEF\xBB\xBF{}",  // byte-order mark
      "{} x",            // trailing text
      "{}{}",            //
      "[1,]",            // trailing comma
      "{\"a\":1,}",      //
      "// c\n{}",        // comment
      "[\"a\tb\"]",      // raw control character in a string
      "[\"\\ud800\"]",   // lone surrogate
      "[\"\xC3\"]",      // invalid UTF-8
      "[01]",            // leading zero
      "[NaN]",
      "[Infinity]",
      "[1e400]",  // not a finite double
      "{'a':1}",
  };
  for (const char* text : bad) {
    auto r = parse(text);
    EXPECT_FALSE(r.ok()) << "accepted: " << text;
    // A refusal must always carry some text, so callers can always show a reason.
    if (!r.ok()) EXPECT_FALSE(r.error().empty());
  }
}

TEST(JsonParse, WhiteSpaceAroundTheValueIsAccepted) {
  auto r = parse(" \t\r\n{\"a\":[1,2]} \n\t\r");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_compact(*r), "{\"a\":[1,2]}");
}

TEST(JsonParse, NestingLimitIs127) {
  EXPECT_TRUE(parse(nested(127)).ok());
  EXPECT_FALSE(parse(nested(128)).ok());
  // The limit stays after the parser grows for a large text.
  std::string big = "[" + std::string(4 << 20, ' ') + "1]";
  ASSERT_TRUE(parse(big).ok());
  EXPECT_TRUE(parse(nested(127)).ok());
  EXPECT_FALSE(parse(nested(128)).ok());
}

TEST(JsonParse, NumbersKeepTheirKind) {
  // The cases split by kind. 1 and -1 are int64. 1.0 and 1e3 are doubles because of the fraction
  // or exponent, even though their values are whole. 18446744073709551615 is above the int64
  // maximum, so it is kept as uint64.
  auto r = parse("[1,-1,1.0,1e3,9223372036854775807,-9223372036854775808,18446744073709551615,0.1]");
  ASSERT_TRUE(r.ok()) << r.error();
  const Array& a = *r->as_array();
  EXPECT_EQ(a[0], Value(std::int64_t{1}));
  EXPECT_EQ(a[1], Value(std::int64_t{-1}));
  EXPECT_EQ(a[2], Value(1.0));
  EXPECT_EQ(a[3], Value(1000.0));
  EXPECT_EQ(a[4], Value(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(a[5], Value(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(a[6], Value(std::uint64_t{18446744073709551615ull}));
  EXPECT_EQ(a[7], Value(0.1));
}

TEST(JsonParse, IntegersBeyond64BitsAreDoublesAndTheLargestUnsignedStaysExact) {
  auto r = parse(
      R"({"big":[100000000000000000000,18446744073709551616,-9223372036854775809],"max":18446744073709551615,"s":"100000000000000000000"})");
  ASSERT_TRUE(r.ok()) << r.error();
  const Array& big = *r->find("big")->as_array();
  // 1e20 and 18446744073709551616 are above the uint64 maximum, and -9223372036854775809 is one
  // below the int64 minimum, so all three become doubles.
  EXPECT_EQ(big[0], Value(1e20));
  EXPECT_EQ(big[1], Value(18446744073709551616.0));
  EXPECT_EQ(big[2], Value(-9223372036854775809.0));
  // Strings that look like numbers are left alone; the maximum comes back as written.
  EXPECT_EQ(
      to_compact(*r),
      R"({"big":[1e+20,18446744073709551616.0,-9223372036854775808.0],"max":18446744073709551615,"s":"100000000000000000000"})");
  // The expected text shows -9223372036854775809 written as -9223372036854775808.0, because that
  // is the nearest double. The ".0" keeps it a double on the way back in, so the re-parsed Value
  // equals the first one.
  auto again = parse(to_compact(*r));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *r);
  // A fault after a big integer is still placed in the text as given.
  EXPECT_EQ(parse("[100000000000000000000,]").error(), "trailing comma at line 1 column 24");
}

TEST(JsonParse, RepeatedKeyKeepsTheLaterValueAndKeysAreSorted) {
  // "a" appears twice at the top level, so [true,null] replaces 1. The nested object's keys are
  // sorted too.
  auto r = parse(R"({"z":{"b":1,"a":2},"a":1,"a":[true,null]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_compact(*r), R"({"a":[true,null],"z":{"a":2,"b":1}})");
  EXPECT_EQ(r->find("a")->as_array()->size(), 2u);
  EXPECT_EQ(r->find("missing"), nullptr);
}

TEST(JsonWrite, StringEscapes) {
  // Each short escape is covered. '/' is shown staying unescaped in the expected output.
  std::string s = "q\" b\\ /\b\f\n\r\t";
  s += '\0';
  s += "\x01\x1f\x7f é 😀";
  std::string out;
  write_string(out, s);
  EXPECT_EQ(out, "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0000\\u0001\\u001f\x7f é 😀\"");
  auto back = parse(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back->as_string(), s);
}

TEST(JsonWrite, LongStringsEscapeEveryByteWherever) {
  // Escapes at every offset of the wide scan, checked by reading back.
  std::string s;
  // Every 7th byte is taken from the five specials by i % 5. For example i=0 gives '"', i=7 gives
  // '\n' and i=14 gives 0x1f. All other bytes are letters.
  for (int i = 0; i < 600; ++i) s += static_cast<char>(i % 7 == 0 ? "\"\\\n\x01\x1f"[i % 5] : 'a' + i % 26);
  s += "\xc3\xa9\x7f";
  // Starting the text at 40 different offsets moves every special byte to a different position
  // relative to any block boundary in the writer.
  for (std::size_t cut = 0; cut < 40; ++cut) {
    std::string part = s.substr(cut);
    std::string out;
    write_string(out, part);
    auto back = parse(out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back->as_string(), part);
    // A raw newline or control byte left in the output would mean an escape was skipped.
    EXPECT_EQ(out.find_first_of(std::string("\n\x01\x1f", 3)), std::string::npos);
  }
}

TEST(JsonWrite, DoublesRoundTripShortestAndStayDoubles) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {{1.0, "1.0"}, {0.1, "0.1"}, {-0.0, "-0.0"}, {2.5, "2.5"}, {1e300, "1e+300"}, {123456.789, "123456.789"}};
  for (const auto& c : cases) {
    std::string out = to_compact(Value(c.d));
    EXPECT_EQ(out, c.text);
    auto back = parse(out);
    ASSERT_TRUE(back.ok()) << out;
    EXPECT_EQ(*back, Value(c.d)) << out;
  }
  // These are the smallest subnormal, the largest finite double, a sum with rounding error, and
  // two exponent edges. Only a bit-exact round trip is checked here, not the text.
  double tricky[] = {5e-324, 1.7976931348623157e308, 0.30000000000000004, 1e21, 1e-7};
  for (double d : tricky) {
    auto back = parse(to_compact(Value(d)));
    ASSERT_TRUE(back.ok());
    // std::get<double> throws unless the value read back is a double, so this also checks the
    // kind.
    EXPECT_EQ(std::get<double>(back->v), d);
  }
}

TEST(JsonWrite, NonFiniteNumbersAreNeverWritten) {
  // NaN, +inf and -inf each become null, so the output stays valid JSON.
  Array a{Value(std::nan("")), Value(INFINITY), Value(-INFINITY)};
  std::string out = to_compact(Value(a));
  EXPECT_EQ(out, "[null,null,null]");
  EXPECT_TRUE(parse(out).ok());
}

TEST(JsonWrite, PrettyLayout) {
  // The keys are given in the order b, a, c, d. Both layouts sort them, and empty containers stay
  // inline as "{}" and "[]".
  auto v = parse(R"({"b":[],"a":{},"c":[1,{"x":null,"s":"t"}],"d":true})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_pretty(*v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [],\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"s\": \"t\",\n"
            "      \"x\": null\n"
            "    }\n"
            "  ],\n"
            "  \"d\": true\n"
            "}");
  EXPECT_EQ(to_compact(*v), R"({"a":{},"b":[],"c":[1,{"s":"t","x":null}],"d":true})");
  // A top-level empty array or scalar gets no newline or indent.
  EXPECT_EQ(to_pretty(Value(Array{})), "[]");
  EXPECT_EQ(to_pretty(Value("x")), "\"x\"");
}

}  // namespace
}  // namespace norvu::json
