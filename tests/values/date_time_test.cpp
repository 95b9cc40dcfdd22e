/*
 * Pins down which calendar dates and times of day are accepted, how they are written back, and how
 * they compare. The tests walk tables of cases through FromYmd, FromParts and the two Parse
 * functions, and expect kBadData where a value is refused. Where a loop goes on to read the parsed
 * value or its failure, it first asserts ok(), so one wrong case ends that test instead of reading
 * a result that is not there. DT shortens the comparisons, where the texts are expected to parse.
 */
#include "platform/values/date_time.h"

#include <string>

#include <gtest/gtest.h>

namespace ys007 {
namespace {

// A text that does not parse is recorded as a failure, and the caller still gets a usable value,
// midnight of 0001-01-01, so the rest of the test can run.
DateTime DT(const char* text) {
  Result<DateTime> dt = DateTime::Parse(text);
  EXPECT_TRUE(dt.ok()) << text << ": " << dt.status().message();
  return dt.ok() ? *dt : *DateTime::FromParts(*Date::FromYmd(1, 1, 1), 0, 0, 0, 0);
}

TEST(DateTest, FromYmdFollowsTheCalendar) {
  struct Case {
    int year, month, day;
    bool valid;
  };
  // The leap-year rule needs all three of its parts here: 2024 divides by 4, 1900 divides by 100
  // and has no 29 February, 2000 divides by 400 and has one. The last row holds the ends of the
  // year range, 1 and 9999, and the first year beyond each.
  const Case cases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true},  {1900, 2, 29, false},
      {2023, 2, 28, true},  {2023, 4, 30, true},  {2023, 4, 31, false}, {2023, 12, 31, true},
      {2023, 1, 32, false}, {2023, 13, 1, false}, {2023, 0, 1, false},  {2023, 1, 0, false},
      {1, 1, 1, true},      {9999, 12, 31, true}, {0, 1, 1, false},     {10000, 1, 1, false},
  };
  for (const Case& c : cases) {
    Result<Date> d = Date::FromYmd(c.year, c.month, c.day);
    const std::string name = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
    ASSERT_EQ(d.ok(), c.valid) << name;
    if (d.ok()) {
      EXPECT_EQ(d->year(), c.year) << name;
      EXPECT_EQ(d->month(), c.month) << name;
      EXPECT_EQ(d->day(), c.day) << name;
    } else {
      EXPECT_EQ(d.status().code(), Status::Code::kBadData) << name;
    }
  }
}

TEST(DateTest, ParseTakesExactlyTheIsoForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Fields must have their full width, with no blanks around them and no time behind them. That
  // makes the accepted text identical to what ToString gives back, which the loop relies on when
  // it compares the two.
  const Case cases[] = {
      {"2024-02-29", true},   {"0001-01-01", true},  {"2023-02-29", false},  {"2024-2-29", false},
      {"2024/02/29", false},  {"2024-02-29 ", false}, {" 2024-02-29", false}, {"24-02-29", false},
      {"2024-02-2a", false},  {"0000-01-01", false}, {"", false},            {"2024-02-29 00:00", false},
  };
  for (const Case& c : cases) {
    Result<Date> d = Date::Parse(c.text);
    ASSERT_EQ(d.ok(), c.valid) << "'" << c.text << "'";
    if (d.ok()) {
      EXPECT_EQ(d->ToString(), c.text);
    } else {
      EXPECT_EQ(d.status().code(), Status::Code::kBadData) << c.text;
    }
  }
}

// The calendar types keep a month or day only up to 255: a larger number must
// not wrap around into a real day.
TEST(DateTest, FromYmdRefusesFieldsThatWouldWrapAroundIntoADay) {
  struct Case {
    int year, month, day;
  };
  // Kept in eight bits, each of these would become a real date: 256 + 29 = 285 wraps to 29, 256 +
  // 2 to February, -227 + 256 = 29, and -244 + 256 = 12, a December. The range therefore has to be
  // checked on the full int, before any narrowing.
  const Case cases[] = {
      {2024, 2, 256 + 29}, {2024, 256 + 2, 29}, {2024, 2, -227}, {2024, -244, 1}, {2024, 1, 256 + 1},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
    EXPECT_FALSE(Date::FromYmd(c.year, c.month, c.day).ok()) << name;
  }
}

TEST(DateTest, OrdersChronologically) {
  EXPECT_LT(*Date::Parse("2023-12-31"), *Date::Parse("2024-01-01"));
  EXPECT_LT(*Date::Parse("2024-01-31"), *Date::Parse("2024-02-01"));
  EXPECT_EQ(*Date::Parse("2024-02-29"), *Date::FromYmd(2024, 2, 29));
}

TEST(DateTimeTest, ParseAcceptsTheDateFunctionForms) {
  struct Case {
    const char* text;
    const char* shown;  // ToString of the parsed value
    int microsecond;
  };
  // Missing seconds or a missing time read as zero, and T is written back as a blank. ToString
  // shows a fraction only when it is not zero, and then with six digits: .5 becomes .500000, while
  // .000 disappears. Digits after the sixth are cut off, so .9999999 stays 999999 microseconds and
  // never carries into the next second.
  const Case cases[] = {
      {"2024-01-05", "2024-01-05 00:00:00", 0},
      {"2024-01-05 10:20", "2024-01-05 10:20:00", 0},
      {"2024-01-05 10:20:30", "2024-01-05 10:20:30", 0},
      {"2024-01-05T10:20:30", "2024-01-05 10:20:30", 0},
      {"2024-01-05T10:20", "2024-01-05 10:20:00", 0},
      {"2024-01-05 10:20:30.5", "2024-01-05 10:20:30.500000", 500000},
      {"2024-01-05 10:20:30.000", "2024-01-05 10:20:30", 0},
      {"2024-01-05 10:20:30.000001", "2024-01-05 10:20:30.000001", 1},
      {"2024-01-05T10:20:30.123456789", "2024-01-05 10:20:30.123456", 123456},  // dropped, not rounded
      {"2024-01-05 10:20:30.9999999", "2024-01-05 10:20:30.999999", 999999},
      {"2024-02-29 23:59:59.999999", "2024-02-29 23:59:59.999999", 999999},
      {"0001-01-01 00:00:00", "0001-01-01 00:00:00", 0},
  };
  for (const Case& c : cases) {
    Result<DateTime> dt = DateTime::Parse(c.text);
    ASSERT_TRUE(dt.ok()) << c.text << ": " << dt.status().message();
    EXPECT_EQ(dt->ToString(), c.shown) << c.text;
    EXPECT_EQ(dt->microsecond(), c.microsecond) << c.text;
  }
  const DateTime dt = DT("2024-01-05 10:20:30.25");
  EXPECT_EQ(dt.date(), *Date::FromYmd(2024, 1, 5));
  EXPECT_EQ(dt.hour(), 10);
  EXPECT_EQ(dt.minute(), 20);
  EXPECT_EQ(dt.second(), 30);
  EXPECT_EQ(dt.microsecond(), 250000);
}

TEST(DateTimeTest, ParseRejectsEverythingElse) {
  const char* const rejects[] = {
      "2023-02-29",                 // no such day
      "2024-13-05",
      "2024-04-31 10:20",
      "2024-01-05 24:00",
      "2024-01-05 10:60",
      "2024-01-05 10:20:60",
      "2024-01-05 10:20:30.",       // a point needs a digit
      "2024-01-05 10:20:30.12a",
      "2024-01-05 10:20:3",
      "2024-01-05 1:20",
      "2024-01-05 10",
      "2024-01-05 ",
      "2024-01-05  10:20",
      "2024-01-05x10:20",
      "2024-01-05 10:20:30Z",       // zones are not part of the stored form
      "2024-01-05 10:20:30+08:00",
      "2024-01-05 10:20:30 ",
      " 2024-01-05",
      "10:20",
      "now",
      "2460000.5",
      "",
  };
  for (const char* text : rejects) {
    Result<DateTime> dt = DateTime::Parse(text);
    ASSERT_FALSE(dt.ok()) << "'" << text << "' was read as " << dt->ToString();
    EXPECT_EQ(dt.status().code(), Status::Code::kBadData) << text;
    // The offending text must appear in the message between single quotes; for the empty text this
    // looks for ''.
    EXPECT_NE(dt.status().message().find(std::string("'") + text + "'"), std::string::npos)
        << "the message does not quote the text: " << dt.status().message();
  }
}

TEST(DateTimeTest, FromPartsChecksTheTimeOfDay) {
  const Date day = *Date::FromYmd(2024, 1, 5);
  EXPECT_EQ(DateTime::FromParts(day, 23, 59, 59, 999999)->ToString(), "2024-01-05 23:59:59.999999");
  EXPECT_EQ(DateTime::FromParts(day, 0, 0, 0, 0)->ToString(), "2024-01-05 00:00:00");
  struct Case {
    int hour, minute, second, microsecond;
  };
  // Each row moves a single field just outside its range, first one past the top and then to -1,
  // so a failure points at the one check that let it through.
  const Case rejects[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000000},
                          {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
  for (const Case& c : rejects) {
    Result<DateTime> dt = DateTime::FromParts(day, c.hour, c.minute, c.second, c.microsecond);
    EXPECT_EQ(dt.status().code(), Status::Code::kBadData)
        << c.hour << ":" << c.minute << ":" << c.second << "." << c.microsecond;
  }
}

TEST(DateTimeTest, OrdersChronologically) {
  struct Case {
    const char* earlier;
    const char* later;
  };
  // Each later value wins in a more significant field while a less significant one is smaller or
  // equal, as with 23:00 on 31 January against 01:00 on 1 February. Comparing the fields in the
  // wrong order would fail here.
  const Case cases[] = {
      {"2024-01-05 10:20:30", "2024-01-05 10:20:30.000001"},
      {"2023-12-31 23:59:59.999999", "2024-01-01"},
      {"2024-01-31 23:00", "2024-02-01 01:00"},
      {"2024-01-05 09:59:59", "2024-01-05 10:00"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(DT(c.earlier), DT(c.later)) << c.earlier << " < " << c.later;
    EXPECT_GT(DT(c.later), DT(c.earlier)) << c.later << " > " << c.earlier;
    EXPECT_NE(DT(c.earlier), DT(c.later)) << c.earlier << " != " << c.later;
  }
  // Equality is that of the moment, not of the spelling: the separator, a zero fraction and an
  // omitted time make no difference.
  EXPECT_EQ(DT("2024-01-05T10:20:30"), DT("2024-01-05 10:20:30.000"));
  EXPECT_EQ(DT("2024-01-05"), DT("2024-01-05 00:00"));
}

}  // namespace
}  // namespace ys007
