/*
 * Generates a reproducible ledger and inserts it, either as live rows or as archived ones, inside
 * one transaction that a failure rolls back. WriteAll splits the rows asked for among the
 * companies by share, PlanFor turns a company's part into counts per table group, and a
 * CompanyRows object writes the groups one after another through TableWriter. The figures of one
 * company come from a single Rng, so the order of the draws is part of the result: a draw added or
 * moved changes the rows that follow. Money is reckoned in integers, mostly cents, until it is
 * written.
 */
#include "bench/support/bench_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "bench/support/table_writer.h"

namespace ys007::bench {
namespace {

// ---------------------------------------------------------------------------
// Figures, dates and texts

// splitmix64: small, fast and the same on every platform, so a seed always
// gives the same ledger.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state steps by a fixed constant and the mixing works on a copy, so the stream depends on
    // nothing but the seed. Unsigned wraparound is well defined here.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A figure in [low, high].
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    // Both ends are included, hence the + 1. The caller must keep low <= high: a span of 0 would
    // divide by zero.
    return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // Percent(70) is true for the draws 0 to 69. It uses up one draw whatever the outcome.
  bool Percent(int percent) { return Between(0, 99) < percent; }

 private:
  std::uint64_t state_;
};

// `value` in at least `width` digits, zeros in front.
std::string ZeroPadded(std::int64_t value, int width) {
  char text[32];
  // snprintf returns the length it needs, so the size is right only while the text fits the
  // buffer; the widest field asked for is 19. A value with more digits than the width is not cut:
  // 1234 in width 2 stays "1234".
  const int size = std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
  return std::string(text, static_cast<std::size_t>(size));
}

// A multiple of `unit` at or below `cents`.
std::int64_t Multiple(std::int64_t cents, std::int64_t unit) { return cents / unit * unit; }

// A calendar date with month and day counted from 1. Nothing checks the range, so build new dates
// through DayOf or AddDays rather than by changing a field.
struct Day {
  int year;
  int month;
  int day;
};

// Days since 1970-01-01 and back (the proleptic Gregorian calendar).
std::int64_t DayNumber(Day d) {
  // Years are counted from March, which puts the leap day at the very end of a year. 1970-01-01
  // thus belongs to year 1969, era 4, year 369 of the era.
  const int y = d.year - (d.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Day of the March-based year, from 0. January is month 10 there, so January 1 gives (153 * 10 +
  // 2) / 5 = 306.
  const int doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// Inverse of DayNumber, by the same March-based eras of 146097 days.
Day DayOf(std::int64_t number) {
  number += 719468;
  // Division truncates toward zero, so a negative number is shifted first to land in the era
  // below.
  const std::int64_t era = (number >= 0 ? number : number - 146096) / 146097;
  const auto doe = static_cast<int>(number - era * 146097);
  // Takes out the leap days gathered so far before dividing by 365. For day 0 of 1970, doe is
  // 135080 and (135080 - 92 + 3 - 0) / 365 gives year 369.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int day = doy - (153 * mp + 2) / 5 + 1;
  // Back from March-based months: mp 0 is March, 9 is December, 10 and 11 are January and
  // February, which belong to the next calendar year.
  const int month = mp < 10 ? mp + 3 : mp - 9;
  const int year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Going through the day number handles month and year ends: 2025-12-31 plus 9 days is 2026-01-09.
// Negative days go back, as Bills does with -30.
Day AddDays(Day d, std::int64_t days) { return DayOf(DayNumber(d) + days); }

// "2025-03-08 14:30:00"
std::string At(Day d, int hour = 0, int minute = 0, int second = 0) {
  // With four-digit years the text is 19 characters of fixed width, so comparing two such texts as
  // strings compares the times.
  char text[32];
  const int size =
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, hour, minute, second);
  return std::string(text, static_cast<std::size_t>(size));
}

// Splits at white space. Callers join several literals, so each piece but the last must end in a
// space or two names run together. The order of the names fixes the order in which a row's values
// have to be written.
std::vector<std::string> Columns(std::string_view names) {
  std::vector<std::string> columns;
  std::istringstream in{std::string(names)};
  for (std::string name; in >> name;) columns.push_back(name);
  return columns;
}

// ---------------------------------------------------------------------------
// Companies, customers, banks, products

const BenchCompany kMixedCompanies[] = {
    {"01", "上海东方机电设备有限公司", 2026, 11, 0.45, "04417", "3130"},
    {"02", "北京华北化工集团有限公司", 2025, 12, 0.30, "11203", "1020"},
    {"03", "广州南方电子科技有限公司", 2026, 3, 0.20, "44105", "5810"},
    {"04", "成都西部建材有限公司", 2026, 6, 0.05, "51102", "6510"},
};

// The shares in each company list add up to 1, so that the rows asked for are used up apart from
// rounding.
const BenchCompany kTwoCompanies[] = {
    {"01", "苏州太湖精密机械有限公司", 2026, 11, 0.55, "32051", "3205"},
    {"02", "宁波港城塑料制品有限公司", 2026, 6, 0.45, "33021", "3302"},
};

// Equal in size but each in a different current month, 11 down to 4, so the number of booked
// months in DYS002 differs from company to company.
const BenchCompany kEightEqualCompanies[] = {
    {"01", "杭州之江纺织机械有限公司", 2026, 11, 0.125, "33012", "3301"},
    {"02", "南京江北石化设备有限公司", 2026, 10, 0.125, "32011", "3201"},
    {"03", "武汉长江钢铁贸易有限公司", 2026, 9, 0.125, "42013", "4201"},
    {"04", "西安古城汽车配件有限公司", 2026, 8, 0.125, "61014", "6101"},
    {"05", "青岛海湾橡胶制品有限公司", 2026, 7, 0.125, "37021", "3702"},
    {"06", "深圳鹏城电子科技有限公司", 2026, 6, 0.125, "44031", "4403"},
    {"07", "天津津南制药有限公司", 2026, 5, 0.125, "12016", "1201"},
    {"08", "重庆山城电缆有限公司", 2026, 4, 0.125, "50017", "5001"},
};

// Customer names of at most ten characters (30 bytes of UTF-8): city, name,
// trade, form.
const char* const kCities[] = {"上海", "北京", "天津", "杭州", "南京", "苏州", "无锡", "宁波",
                               "广州", "深圳", "成都", "重庆", "武汉", "西安", "青岛", "济南"};
const char* const kNames[] = {"东方", "华兴", "金陵", "申达", "恒通", "永安", "宏达", "新华",
                              "振兴", "长江", "太湖", "泰山", "海天", "信诚", "瑞丰", "中联"};
const char* const kTrades[] = {"机电", "纺织", "建材", "化工", "电子", "机械",
                               "橡胶", "钢铁", "制药", "汽配", "电缆", "物流"};
const char* const kForms[] = {"有限公司", "公司", "厂", "集团"};

struct Bank {
  const char* name;        // the issuing bank, short (at most 16 bytes)
  const char* short_name;  // in a branch's short name (at most 14 bytes with the city)
  const char* full_name;   // in a branch's full name
};
const Bank kBanks[] = {{"工商银行", "工行", "中国工商银行"}, {"建设银行", "建行", "中国建设银行"},
                       {"农业银行", "农行", "中国农业银行"}, {"中国银行", "中行", "中国银行"},
                       {"交通银行", "交行", "交通银行"},     {"招商银行", "招行", "招商银行"}};

// Made afresh by CustomerOf whenever needed; bank points into kBanks, which lives as long as the
// program, so copies are fine.
struct Customer {
  std::string code;
  std::string name;
  std::string city;
  const Bank* bank;
};

// Depends on the company and index alone and draws nothing, so a code has the same name, city and
// bank in whatever table it turns up, live or history.
Customer CustomerOf(const BenchCompany& co, std::int64_t index) {
  const auto i = static_cast<std::size_t>(index);
  const char* city = kCities[i % std::size(kCities)];
  // The parts change at different paces so that neighbours differ. Index 17 takes city 1, name 1,
  // trade 2, form 1 and bank 5, counted from 0. Names repeat after at most 5376 customers; the
  // code is what tells customers apart.
  std::string name = std::string(city) + kNames[i / std::size(kCities) % std::size(kNames)] +
                     kTrades[i / 7 % std::size(kTrades)] + kForms[i / 3 % std::size(kForms)];
  return {"KH" + std::string(co.code) + ZeroPadded(index, 7), std::move(name), city, &kBanks[i % std::size(kBanks)]};
}

struct Product {
  const char* code;
  std::int64_t price;  // cents
};
// The digit separator marks off the cents: 3250'50 is 325050 cents, or 3250.50.
const Product kProducts[] = {{"Y2-132M-4", 2850'00},   {"Y2-160L-4", 5680'00}, {"YE3-200L-4", 9800'00},
                             {"YVF2-112M-4", 3250'50}, {"JR-DK-45", 1275'80},  {"PVC-SG5", 6850'00},
                             {"HDPE-5000S", 9200'00},  {"NAOH-32", 1020'50}};

const char* const kDetailNames[] = {"投标保证金", "厂房租赁押金", "员工备用金", "代垫运杂费",
                                    "出口退税款", "保险理赔款",   "履约保证金", "暂付材料款"};
const char* const kEndorsees[] = {"宝山钢铁股份有限公司", "江苏永鼎铜业有限公司", "上海电气材料供应公司",
                                  "河北钢铁集团物资公司", "山西焦煤供销公司"};

// A detail code of three characters, 0-9 and A-Z.
std::string DetailCode(std::int64_t index) {
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string code(3, '0');
  // Base 36, filled from the right: index 37 gives "011". An index of kDetailCodes or more would
  // lose its upper digits and repeat a code.
  for (int i = 2; i >= 0; --i) {
    code[static_cast<std::size_t>(i)] = digits[index % 36];
    index /= 36;
  }
  return code;
}
constexpr std::int64_t kDetailCodes = 36 * 36 * 36;

// How a company's rows divide among the tables (the shares in the header).
struct Plan {
  // One pair makes seven DYS002 rows, which is why PlanFor divides the balance share by 7.
  std::int64_t balance_pairs = 0;  // account and customer, seven years each
  std::int64_t notes = 0;
  std::int64_t invoices = 0;
  std::int64_t claims = 0;
  std::int64_t dated_each = 0;  // rows of each of DYS009, DYS017, DYS018, DYS020
};

// Turns a company's row target into counts of the things written. Since one note or invoice brings
// several rows, the factors are smaller than the share of rows they produce.
Plan PlanFor(std::int64_t rows, BenchMix mix) {
  auto part = [rows](double share) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(rows) * share));
  };
  Plan plan;
  if (mix == BenchMix::kBalancesOnly) {
    // The other counts stay 0, so the remaining writers run but write no rows.
    plan.balance_pairs = part(1.0 / 7);
    return plan;
  }
  plan.balance_pairs = part(0.415 / 7);
  plan.notes = part(0.0427);  // with about 1.34 usage rows each
  // An invoice brings 1 + 2 + 3 rows, and three in eight bring 5 more: 7.875 on average, so 0.04
  // makes about 0.315 of the rows. With 0.415 for balances, 0.1 for notes, 0.05 for claims and
  // 0.12 for the dated tables the whole comes to 1.
  plan.invoices = part(0.04);
  plan.claims = part(0.02);
  plan.dated_each = part(0.03);
  return plan;
}

// ---------------------------------------------------------------------------
// One company's rows, live or history

class CompanyRows {
 public:
  // Keeps references to db, co and counts, so they must outlive the object. There is one customer
  // for every 40 rows, but at least 12. The live and history periods are seven whole calendar
  // years each but for the last live month, and do not overlap.
  CompanyRows(Connection& db, const BenchCompany& co, bool history, BenchLedger ledger, std::uint64_t seed,
              std::int64_t rows, TableCounts& counts)
      : db_(db),
        co_(co),
        history_(history),
        ledger_(ledger),
        rng_(seed),
        customers_(std::max<std::int64_t>(12, rows / 40)),
        first_(history ? Day{2013, 1, 1} : Day{2020, 1, 1}),
        last_(history ? Day{2019, 12, 31} : Day{2026, 11, 30}),
        counts_(counts) {}

  // The groups share rng_, so changing their order changes the data for a given seed. The first
  // failure skips the remaining groups and is returned; undoing what was written is left to
  // WriteAll.
  Status Write(const Plan& plan) {
    Status s = Balances(plan.balance_pairs);
    if (s.ok()) s = Notes(plan.notes);
    if (s.ok()) s = Invoices(plan.invoices);
    if (s.ok()) s = Claims(plan.claims);
    if (s.ok()) s = Bills(plan.dated_each);
    if (s.ok()) s = DiscountedNotes(plan.dated_each);
    if (s.ok()) s = EndorsedNotes(plan.dated_each);
    if (s.ok()) s = CustomerTotals(plan.dated_each);
    return s;
  }

 private:
  std::string Table(const char* live, const char* archived) const { return history_ ? archived : live; }
  // Reads the second character of the company code, so a code needs at least two. For company "01"
  // and n = 4 this is "102".
  std::string Operator(std::int64_t n) const {
    return std::string(1, co_.code[1]) + "0" + static_cast<char>('1' + n % 3);
  }
  Day AnyDay() { return DayOf(rng_.Between(DayNumber(first_), DayNumber(last_))); }
  Customer AnyCustomer() { return CustomerOf(co_, rng_.Between(0, customers_ - 1)); }
  // The H keeps archived invoice numbers apart from live ones with the same n.
  std::string InvoiceNumber(std::int64_t n) const {
    return (history_ ? "H" : "") + std::string(co_.invoice_series) + ZeroPadded(n, 8);
  }

  // Call once at the end of a group, after the last EndRow. Rows are counted only for a writer
  // that finished without error.
  Status Finish(std::initializer_list<TableWriter*> writers) {
    for (TableWriter* w : writers) {
      if (Status s = w->Finish(); !s.ok()) return s;
      // Adds rather than assigns, because the companies share one map. A table that got no rows
      // here gets no entry.
      if (w->rows() > 0) counts_[w->table()] += w->rows();
    }
    return Status::Ok();
  }

  // DYS002: per account and customer one row for each of seven years, each
  // month's closing balance carried into the next month and the year's into
  // the next year's row. Months after the current period are not booked yet.
  Status Balances(std::int64_t pairs) {
    std::string columns = "CGSH CKMDM";
    // Three columns for each of 14 periods; the loop over m below has to write them in this same
    // order.
    for (int k = 1; k <= 14; ++k) {
      const std::string n = std::to_string(k);
      columns += " NQCYE" + n + " NMJ" + n + " NMD" + n;
    }
    TableWriter w(db_, Table("DYS002", "DYS002ls"), Columns(columns + " CKJN CMXKM CCZR DCZRQ cmxkmmc"));
    const char* const accounts[] = {"1122", "2203", "1221", "1121"};
    for (std::int64_t p = 0; p < pairs; ++p) {
      // Four pairs in a row share one customer and differ in account: p 0 to 3 are customer 0, p 4
      // to 7 customer 1. As nothing is drawn, no account and customer pair occurs twice.
      const Customer customer = CustomerOf(co_, p / 4);
      std::int64_t balance = rng_.Between(8000'00, 400000'00);
      for (int year = first_.year; year < first_.year + 7; ++year) {
        w.Text(co_.code).Text(accounts[p % 4]);
        for (int m = 1; m <= 14; ++m) {
          // Periods 13 and 14 never have movements. For a company at 2026/11, December 2026 is
          // empty too; for one at 2025/12 the whole 2026 row just repeats the carried balance.
          // History years lie before the current year and are fully booked.
          const bool booked = m <= 12 && (year < co_.year || (year == co_.year && m <= co_.month));
          const std::int64_t debit = booked ? rng_.Between(2000'00, 160000'00) : 0;
          // At most 92% of what is there goes out, so the balance stays above zero. With 10000.00
          // carried in, a debit of 5000.00 and 60%, the credit is 9000.00 and 6000.00 goes on.
          const std::int64_t credit = booked ? (balance + debit) * rng_.Between(55, 92) / 100 : 0;
          for (const std::int64_t cents : {balance, debit, credit}) {
            // The wide ledger stores the figures as doubles, the other one as amounts with two
            // decimals; the cents drawn are the same for both.
            if (ledger_ == BenchLedger::kWide) {
              w.Real(static_cast<double>(cents) / 100);
            } else {
              w.Amount(cents, 2);
            }
          }
          // The balance is declared outside the year loop, so December's result also opens the
          // next year's row.
          balance += debit - credit;
        }
        // For a company at 2025/12 the row of 2024 is dated 2024-12-31, that of 2025 is dated
        // 2025-12-25, and that of 2026 gets 2025-12-31.
        const Day written = year < co_.year    ? Day{year, 12, 31}
                            : year == co_.year ? Day{year, co_.month, 25}
                                               : Day{co_.year, 12, 31};  // opened ahead at the year's end
        w.Text(std::to_string(year)).Text(customer.code).Text(Operator(p)).Text(At(written, 18, 5)).Text(customer.name);
        w.EndRow();
      }
    }
    return Finish({&w});
  }

  // DYS005 and DYS021: 70% of the notes are settled. Of the settled ones 60%
  // are used up exactly, 5% have no amount, 3% an amount of 0 and no usage
  // (all of these move); 12% are used in part, 8% booked beyond their amount
  // and 12% not used at all (these stay). Open notes are used up or in part.
  Status Notes(std::int64_t notes) {
    TableWriter n(db_, Table("DYS005", "DYS005ls"),
                  Columns("CGSH CKHDM CKHMC CFPH CPJH LYHCDHP DCPRQ CFKRQC CFKRYH CFKRZH NHPJE CCDXYH DHPDQR CYSYKR "
                          "CQFYHJC CCDR NLX NFY LCLBS DCZRQ CCZR CSKFS DCDRQ CCDCZR DWCDRQ CWCDCZR NNLL LDXBS lhxbs "
                          "lcdbs ccdpzz ncdpzh cpjzt cwcdpzz nwcdpzh"));
    TableWriter u(db_, Table("DYS021", "DYS021ls"), Columns("CGSH CKHDM CKHMC CPJH CFPH NFPJE DCZRQ CCZR PJSRRQ"));
    for (std::int64_t i = 0; i < notes; ++i) {
      // History numbers start with H and the company code, so no archived note has the number of a
      // live one.
      const std::string number =
          history_ ? "H" + std::string(co_.code) + ZeroPadded(i, 7) : std::string(co_.note_series) + ZeroPadded(i, 6);
      const Customer customer = AnyCustomer();
      const Day received = AnyDay();
      const std::int64_t unit = rng_.Percent(25) ? 10 : 25;  // dimes or quarters, in cents
      // Whole yuan plus some units below one yuan: 1234 yuan with three quarters is 123475 cents.
      // The amount is thus a multiple of unit, which the splits below rely on.
      std::int64_t amount = rng_.Between(1000, 500000) * 100 + unit * rng_.Between(0, 100 / unit - 1);
      bool settled = rng_.Percent(70);
      std::int64_t kind = rng_.Between(0, 99);
      // 0.30 used up by 0.10 and 0.20, which add up to 0.30000000000000004 in doubles.
      const bool tenths = !history_ && i == 0;
      // Must come before used is set from amount. Kind 0 with settled leads to the exact case, so
      // this note counts as used up.
      if (tenths) {
        amount = 30;
        settled = true;
        kind = 0;
      }
      bool null_amount = false;
      std::int64_t used = amount;  // what the usage rows add up to (used up); 0: no usage rows
      // Below 60 the note keeps used == amount. The next bands are 5, 3, 12, 8 and 12 wide,
      // matching the percentages above.
      if (settled && kind >= 60) {
        if (kind < 65) {
          // Here used keeps the drawn amount, so the note has usage rows although its own amount
          // is written as null.
          null_amount = true;
        } else if (kind < 68) {
          amount = 0;
          used = 0;
        } else if (kind < 80) {
          // Rounded down to the unit: three fifths of 1234.75 is 740.85, which becomes 740.75 in
          // quarters.
          used = Multiple(amount * 3 / 5, unit);
        } else if (kind < 88) {
          used = amount + 10000'00;
        } else {
          used = 0;
        }
      } else if (!settled && kind >= 50) {
        used = Multiple(amount * 2 / 5, unit);
      }
      std::vector<std::int64_t> uses;
      if (tenths) {
        uses = {10, 20};
      } else if (used > 0 && rng_.Percent(50)) {
        // The second part is the remainder, so the two always add up to used exactly; 1234.75
        // splits into 740.75 and 494.00.
        const std::int64_t first = Multiple(used * 3 / 5, unit);
        uses = {first, used - first};
      } else if (used > 0) {
        uses = {used};
      }
      // Drawn once and kept, because the note row names the same invoice as its first usage row. A
      // note without usage rows gets null there instead.
      const std::string first_invoice = InvoiceNumber(rng_.Between(0, 99'999'999));
      for (std::size_t k = 0; k < uses.size(); ++k) {
        u.Text(co_.code).Text(customer.code).Text(customer.name).Text(number);
        u.Text(k == 0 ? first_invoice : InvoiceNumber(rng_.Between(0, 99'999'999)));
        // The second use is dated nine days after the first.
        u.Amount(uses[k], 2).Text(At(AddDays(received, static_cast<std::int64_t>(k) * 9), 11, 10, 0));
        u.Text(Operator(i)).Text(At(received));
        u.EndRow();
      }
      n.Text(co_.code).Text(customer.code).Text(customer.name);
      if (uses.empty()) {
        n.Null();
      } else {
        n.Text(first_invoice);
      }
      n.Text(number).Integer(1).Text(At(received)).Text(customer.name);
      n.Text(customer.city + customer.bank->short_name).Text(ZeroPadded(rng_.Between(0, 999'999'999'999), 19));
      if (null_amount) {
        n.Null();
      } else {
        n.Amount(amount, 2);
      }
      n.Text("XY" + ZeroPadded(i % 100'000'000, 8)).Text(At(AddDays(received, 180))).Text(customer.name);
      n.Text(customer.bank->name).Text(std::string(customer.bank->full_name) + customer.city + "分行");
      n.Amount(0, 2).Amount(0, 2).Integer(0).Text(At(received, 10, 45)).Text(Operator(i)).Text("03");
      // The settled state is written twice, as 1 or 0 in lhxbs and as "2" or "1" in cpjzt; the two
      // have to agree.
      n.Null().Null().Null().Null().Integer(0).Integer(0).Integer(settled ? 1 : 0).Integer(0);
      n.Null().Null().Text(settled ? "2" : "1").Null().Null();
      n.EndRow();
    }
    return Finish({&n, &u});
  }

  // DYS013 with two receipts (DYS008) and three lines (DYS014) each; 70%
  // settled. Three invoices in eight carry their voucher (DYS006 with three
  // lines in DYS007, and the link in DYS012).
  Status Invoices(std::int64_t invoices) {
    // Six writers are open at once because the rows of one invoice are made together from the same
    // drawn figures.
    TableWriter inv(db_, Table("DYS013", "DYS013LS"),
                    Columns("DFPRQ CFPH CKHDM CKHMC CKHDM2 NHJJE NSL NHJSE CPZZ NPZBH DPZRQ LFLBS CSKTJ LHZFPBS DRQ "
                            "CKJY NFPJE LDYSBS NSKJE CGSH CDDH CDYFPH CSKFS LHXBS DHXRQ CHXR LHZBS LZFBS LDCBS NHZJE "
                            "CFPBS"));
    TableWriter rec(db_, Table("DYS008", "DYS008ls"),
                    Columns("CGSH DCZRQ CKHDM CKHMC CSKPJH CSKFS CSKZPH DFPRQ CFPH NJE NYSJE CCZR CSKPZZ NSKPZBH DZZRQ "
                            "NZZJE CZZKJY CZZPZZ NZZPZBH LYSBS DSKPZRQ lskbs"));
    TableWriter line(db_, Table("DYS014", "DYS014ls"), Columns("CFPH CCPH NRCDJ NSL NBHSE CGSH NRCSL"));
    TableWriter head(db_, Table("DYS006", "DYS006ls"),
                     Columns("CGSH DPZRQ CPZZ NPZBH DCZRQ CCZR LSHBS DSHRQ CSHKJ LGZBS DGZRQ CGZKJ NFJS ltzbs"));
    // Both lists name the same columns in the same order and differ only in letter case, so the
    // writes below serve both layouts.
    TableWriter entry(db_, Table("DYS007", "DYS007ls"),
                      Columns(history_ ? "CGSH DPZRQ CPZZ NPZBH NHH CZY CKM Ckhdm NJE CJDBS CZPH CkhMC"
                                       : "CGSH DPZRQ CPZZ NPZBH NHH CZY CKM CKHDM NJE CJDBS CZPH CKHMC"));
    TableWriter link(db_, Table("DYS012", "DYS012ls"),
                     Columns("CGSH DPZRQ CPZZ NPZH CFPH CXSDH CCKDH CSKTZDH DRQ CCZR CCPH CKHDM ckhmc cbs NRZSL"));
    for (std::int64_t i = 0; i < invoices; ++i) {
      const std::string number = InvoiceNumber(i);
      const Customer customer = AnyCustomer();
      const Day date = AnyDay();
      const bool settled = rng_.Percent(70);
      const std::int64_t voucher = i + 1;
      const std::string order = "XS" + ZeroPadded(i % 1'000'000'000, 9);

      // Three different products.
      const std::size_t first_product = static_cast<std::size_t>(rng_.Between(0, std::size(kProducts) - 1));
      std::int64_t net = 0;
      std::int64_t quantity = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        // Steps of 3 through eight products cannot meet again within three lines: starting at 5
        // gives 5, 0 and 3. With three or six products in the table a line would repeat one.
        const Product& product = kProducts[(first_product + k * 3) % std::size(kProducts)];
        const std::int64_t count = rng_.Between(1, 60);
        const std::int64_t amount = product.price * count;
        net += amount;
        quantity += count;
        line.Text(number).Text(product.code).Amount(product.price, 2).Integer(13).Amount(amount, 2);
        // Quantities go out with two decimals, so the count is scaled by 100 first.
        line.Text(co_.code).Amount(count * 100, 2);
        line.EndRow();
      }
      const std::int64_t tax_units = net * 13;  // ten-thousandths of a yuan
      // Rounds the 13% tax to cents, half up. For a net of 17670.50 the tax is 2297.1650, which
      // becomes 2297.17, and the total is 19967.67. The invoice row still stores the tax with four
      // decimals.
      const std::int64_t total = net + (tax_units + 50) / 100;

      // Settled: the two receipts add up to the total; open: two payments on account.
      const std::int64_t first = settled ? total * 3 / 5 / 100 * 100 : total / 5 / 100 * 100;
      const std::int64_t receipts[2] = {first, settled ? total - first : first};
      // Declared outside the loop because the second receipt's date is used afterwards as the
      // settlement date.
      Day paid = date;
      for (int r = 0; r < 2; ++r) {
        paid = AddDays(date, 30 * (r + 1));
        // Gives 2 and 3 for the first invoice, 4 and 5 for the next, so no two receipts share a
        // voucher number.
        const std::int64_t receipt_voucher = voucher * 2 + r;
        rec.Text(co_.code).Text(At(paid, 10, 20)).Text(customer.code).Text(customer.name);
        rec.Text("SK" + ZeroPadded((i * 2 + r) % 100'000'000, 8))
            .Text("01")
            .Text(ZeroPadded(rng_.Between(100000, 999999), 6));
        rec.Text(At(date)).Text(number).Amount(receipts[r], 2).Amount(total, 2).Text(Operator(i)).Text("02");
        rec.Integer(receipt_voucher).Text(At(paid)).Amount(receipts[r], 2).Text(ZeroPadded(paid.month, 2)).Text("02");
        rec.Integer(receipt_voucher).Integer(1).Text(At(paid)).Integer(1);
        rec.EndRow();
      }

      inv.Text(At(date)).Text(number).Text(customer.code).Text(customer.name).Text(customer.code);
      inv.Amount(net, 2).Integer(13).Amount(tax_units, 4).Text("01").Integer(voucher).Text(At(date));
      inv.Integer(0).Text(i % 2 == 0 ? "月结30天" : "货到付款").Integer(0).Text(At(date, 9, 15));
      inv.Text(ZeroPadded(date.month, 2)).Amount(total, 2).Integer(1);
      // Must equal the sum of the two receipts written above, for settled and open invoices alike.
      inv.Amount(settled ? total : receipts[0] + receipts[1], 2).Text(co_.code).Text(order).Null().Text("01");
      inv.Integer(settled ? 1 : 0);
      if (settled) {
        inv.Text(At(paid, 16)).Text(Operator(i + 1));
      } else {
        inv.Null().Null();
      }
      inv.Integer(0).Integer(0).Integer(0).Amount(0, 2).Text("1");
      inv.EndRow();

      // The invoice, its receipts and lines are complete by now, so the rest of the loop body may
      // be skipped. It writes only voucher rows, for i % 8 of 0, 1 and 2.
      if (i % 8 >= 3) continue;
      head.Text(co_.code).Text(At(date)).Text("01").Integer(voucher).Text(At(date, 16, 30)).Text(Operator(i));
      head.Integer(1).Text(At(date, 17, 10)).Text(Operator(i + 1)).Integer(1).Text(At(date, 17, 40));
      head.Text(Operator(i + 1)).Integer(2).Integer(0);
      head.EndRow();
      // The debit equals the two credits. The tax line is the difference total - net instead of a
      // second rounding, so it cannot be a cent off: 19967.67 = 17670.50 + 2297.17.
      const struct {
        const char* summary;
        const char* account;
        std::int64_t amount;
        bool debit;
      } entries[3] = {{"销售开票", "1122", total, true},
                      {"主营业务收入", "6001", net, false},
                      {"销项税额", "22210102", total - net, false}};
      for (int h = 0; h < 3; ++h) {
        entry.Text(co_.code).Text(At(date)).Text("01").Integer(voucher).Integer(h + 1).Text(entries[h].summary);
        entry.Text(entries[h].account);
        // Only the receivable line names a customer; code and name are null on the two credit
        // lines.
        if (entries[h].debit) {
          entry.Text(customer.code);
        } else {
          entry.Null();
        }
        entry.Amount(entries[h].amount, 2).Integer(entries[h].debit ? 1 : 0).Null();
        if (entries[h].debit) {
          entry.Text(customer.name);
        } else {
          entry.Null();
        }
        entry.EndRow();
      }
      link.Text(co_.code).Text(At(date)).Text("01").Integer(voucher).Text(number).Text(order);
      link.Text("CK" + ZeroPadded(i % 100'000'000'000, 11)).Null().Text(At(date, 9, 15)).Text(Operator(i));
      link.Text(kProducts[first_product].code).Text(customer.code).Text(customer.name).Text("1");
      link.Amount(quantity * 100, 2);
      link.EndRow();
    }
    return Finish({&inv, &rec, &line, &head, &entry, &link});
  }

  // DYS015 and DYS016: about three claims to a detail code, 60% settled, so
  // that most codes carry settled and open claims side by side, except one
  // code in six whose claims are all still open; one and a half receipts per
  // claim, booked under the code of some claim.
  Status Claims(std::int64_t claims) {
    TableWriter c(db_, Table("DYS015", "DYS015ls"),
                  Columns("CGSH DPZRQ CPZZ NPZH CMXDM CMXMC NZQJE NYSJE DCZRQ CCZR NHXBS CBZ nse nsl"));
    TableWriter r(db_, Table("DYS016", "DYS016ls"),
                  Columns("CGSH DPZRQ CPZZ NPZH CMXDM CMXMC CSKFS NSKJE DCZRQ CCZR CBZ zqpzrq lysbs"));
    // Fewer than three claims still get one code, and the upper limit keeps DetailCode from
    // repeating itself.
    const std::int64_t codes = std::clamp<std::int64_t>(claims / 3, 1, kDetailCodes);
    // Code and date are remembered per claim, so that the receipts written afterwards refer to
    // claims that exist.
    std::vector<std::int64_t> code_of(static_cast<std::size_t>(claims));
    std::vector<Day> date_of(static_cast<std::size_t>(claims));
    for (std::int64_t i = 0; i < claims; ++i) {
      const std::int64_t code = rng_.Between(0, codes - 1);
      const Day date = AnyDay();
      code_of[static_cast<std::size_t>(i)] = code;
      date_of[static_cast<std::size_t>(i)] = date;
      // The percentage comes first in the condition, so one draw is made whatever the code is.
      // Over all codes about half the claims end up settled.
      const bool settled = rng_.Percent(60) && code % 6 != 5;
      const std::int64_t amount = rng_.Between(500, 200000) * 100;
      c.Text(co_.code).Text(At(date)).Text("01").Integer(i + 1).Text(DetailCode(code));
      // A settled claim has been received in full, an open one to a third, rounded down to the
      // cent.
      c.Text(kDetailNames[code % std::ssize(kDetailNames)]).Amount(amount, 2).Amount(settled ? amount : amount / 3, 2);
      c.Text(At(date, 15)).Text(Operator(i)).Integer(settled ? 1 : 0).Text(settled ? "已全部收回" : "催收中");
      c.Amount(0, 2).Integer(1);
      c.EndRow();
    }
    for (std::int64_t k = 0; k < claims * 3 / 2 && claims > 0; ++k) {
      // Claims are picked at random, so one may get several receipts and another none. The receipt
      // amounts are drawn on their own and do not add up to the claim's received amount.
      const auto claim = static_cast<std::size_t>(rng_.Between(0, claims - 1));
      const std::int64_t code = code_of[claim];
      // May fall up to 90 days after last_, since only the claim's own date is held within the
      // period.
      const Day paid = AddDays(date_of[claim], rng_.Between(10, 90));
      r.Text(co_.code).Text(At(paid)).Text("02").Integer(k + 1).Text(DetailCode(code));
      r.Text(kDetailNames[code % std::ssize(kDetailNames)]).Text("01").Amount(rng_.Between(100, 50000) * 100, 2);
      r.Text(At(paid, 9, 40)).Text(Operator(k)).Text("银行收款").Text(At(date_of[claim])).Integer(1);
      r.EndRow();
    }
    return Finish({&c, &r});
  }

  // DYS009, archived by DRQ.
  Status Bills(std::int64_t rows) {
    TableWriter w(db_, Table("DYS009", "DYS009ls"),
                  Columns("CGSH DRQ CKHDM CKHMC CHPPJH DHPPJRQ NHPJE NHPSE CYPJH DYPJRQ NYPJE NYPSE CZZKJY CZZPZZ "
                          "NZZPZBH"));
    for (std::int64_t i = 0; i < rows; ++i) {
      const Customer customer = AnyCustomer();
      const Day day = AnyDay();
      const std::int64_t amount = rng_.Between(200, 3000) * 100'00;
      // The tax contained in a gross amount, 13/113 of it, with 56 added for rounding to the
      // nearest cent: 20000.00 contains 2300.88.
      const std::int64_t tax = (amount * 13 + 56) / 113;
      w.Text(co_.code).Text(At(day, 9, 30)).Text(customer.code).Text(customer.name);
      w.Text(std::string(history_ ? "HL" : "HP") + co_.code + ZeroPadded(i, 10)).Text(At(day)).Amount(amount, 2);
      w.Amount(tax, 2).Text(InvoiceNumber(i)).Text(At(AddDays(day, -30))).Amount(amount, 2).Amount(tax, 2);
      w.Text(ZeroPadded(day.month, 2)).Text("01").Integer(i + 1);
      w.EndRow();
    }
    return Finish({&w});
  }

  // DYS017, archived by DCZRQ; the history layout keeps the figures as text.
  Status DiscountedNotes(std::int64_t rows) {
    // The two layouts differ in columns and order, so the branches on history_ below must be kept
    // in step with these lists.
    TableWriter w(
        db_, Table("DYS017", "DYS017LS"),
        Columns(history_ ? "CGSH CKHDM CKHMC CFPH CPJH NDQMZ DTXQ NTXL NTXX NTXJE BDXPJ NLL DCZRQ CCZR DPZRQ "
                           "CPZZ NPZH"
                         : "CGSH CKHDM CKHMC CFPH CPJH NDQMZ NTXL NTXX NTXJE DCZRQ CCZR DPZRQ CPZZ NPZH NTXQ"));
    for (std::int64_t i = 0; i < rows; ++i) {
      const Customer customer = AnyCustomer();
      const Day day = AnyDay();
      const std::int64_t face = rng_.Between(300, 2500) * 100'00;
      const std::int64_t rate = rng_.Between(18, 32);  // per mille a year
      const std::int64_t days = rng_.Between(30, 180);
      // Per mille a year over a 360-day year: 1000 * 360 = 360000, and half of it is added to
      // round. A face of 30000.00 at 18 per mille for 30 days costs 45.00.
      const std::int64_t interest = (face * rate * days + 180000) / 360000;
      w.Text(co_.code).Text(customer.code).Text(customer.name).Text(InvoiceNumber(i));
      w.Text((history_ ? "S" : "T") + std::string(co_.code) + ZeroPadded(i, 7));
      if (history_) {
        // The history layout has the date between the face and the rate, takes the rate as text
        // and has two more columns after the proceeds.
        w.Amount(face, 2).Text(At(day)).Text(std::to_string(rate)).Amount(interest, 2).Amount(face - interest, 2);
        w.Integer(0).Text("0");
      } else {
        w.Amount(face, 2).Integer(rate).Amount(interest, 2).Amount(face - interest, 2);
      }
      w.Text(At(day, 14, 10)).Text(Operator(i)).Text(At(day)).Text("02").Integer(i + 1);
      // The discount days, which DYS017LS has no column for, are filled in a
      // tenth of the notes; the archive keeps those back.
      if (!history_) {
        // Drawn for live rows only; history rows have their own stream, so this does not upset
        // them.
        if (rng_.Percent(10)) {
          w.Integer(days);
        } else {
          w.Null();
        }
      }
      w.EndRow();
    }
    return Finish({&w});
  }

  // DYS018, archived by DCZRQ; the history layout also names who endorsed the
  // note onwards, and when.
  Status EndorsedNotes(std::int64_t rows) {
    TableWriter w(db_, Table("DYS018", "DYS018LS"),
                  Columns(history_ ? "CGSH CKHDM CKHMC CFPH CPJH CZHBSR CQFYHJC CZCBSR DZCBSRQ CZRDW DCZRQ CCZR"
                                   : "CGSH CKHDM CKHMC CFPH CPJH CZHBSR CQFYHJC CZRDW DCZRQ CCZR"));
    for (std::int64_t i = 0; i < rows; ++i) {
      const Customer customer = AnyCustomer();
      const Day day = AnyDay();
      w.Text(co_.code).Text(customer.code).Text(customer.name).Text(InvoiceNumber(i));
      w.Text((history_ ? "F" : "E") + std::string(co_.code) + ZeroPadded(i, 7)).Text(customer.name);
      w.Text(customer.bank->name);
      // Fills the two columns that only the history layout has, which sit between the bank and the
      // endorsee. The company itself is named as the one who endorsed.
      if (history_) w.Text(co_.name).Text(At(day));
      w.Text(kEndorsees[i % std::ssize(kEndorsees)]).Text(At(day, 15, 20)).Text(Operator(i));
      w.EndRow();
    }
    return Finish({&w});
  }

  // DYS020, archived by DCZRQ: a customer's totals at a reporting time; the
  // time of day keeps one customer's rows apart.
  Status CustomerTotals(std::int64_t rows) {
    TableWriter w(db_, Table("DYS020", "DYS020ls"), Columns("CGSH CKHDM CKHMC NHZSS NHZSH NYE DCZRQ CCZR"));
    for (std::int64_t i = 0; i < rows; ++i) {
      // Customers take turns instead of being drawn, so turn is the number of earlier rows of the
      // same customer.
      const Customer customer = CustomerOf(co_, i % customers_);
      const std::int64_t turn = i / customers_;
      const std::int64_t billed = rng_.Between(100000'00, 800000'00);
      const std::int64_t received = billed * rng_.Between(60, 95) / 100;
      w.Text(co_.code).Text(customer.code).Text(customer.name).Amount(billed, 2).Amount(received, 2);
      w.Amount(billed - received, 2);
      // The turn is spread over hours, minutes and seconds: turn 3661 gives 01:01:01. Two rows of
      // one customer on the same day therefore differ for up to 86400 turns.
      w.Text(At(AnyDay(), static_cast<int>(turn / 3600 % 24), static_cast<int>(turn / 60 % 60),
                static_cast<int>(turn % 60)));
      w.Text(Operator(i));
      w.EndRow();
    }
    return Finish({&w});
  }

  Connection& db_;
  const BenchCompany& co_;
  // Chooses the table names, the column layouts, the period and the number prefixes.
  bool history_;
  // Affects Balances only.
  BenchLedger ledger_;
  // One stream for all tables of the company, read in the order in which Write calls the groups.
  Rng rng_;
  std::int64_t customers_;
  // Also fixes the seven years for which Balances writes rows, not just the earliest date drawn.
  Day first_;
  Day last_;
  TableCounts& counts_;
};

// Returns the rows written per table, or the first error with nothing kept. The tables must exist
// beforehand, as only rows are written here.
Result<TableCounts> WriteAll(Connection& db, const BenchDataSize& size, bool history) {
  const std::span<const BenchCompany> companies = BenchCompanies(size.companies);
  TableCounts counts;
  if (Status s = db.Begin(); !s.ok()) return s;
  // In the history pass nothing sets this before the loop, so it relies on a default Status being
  // a success.
  Status status;
  // The current period of each company belongs to the live ledger alone, so the history pass
  // leaves dzz001 untouched.
  if (!history) {
    TableWriter ledger(db, "dzz001", Columns("cgsh cdqkjn cdqkjy"));
    for (const BenchCompany& co : companies) {
      ledger.Text(co.code).Text(std::to_string(co.year)).Text(ZeroPadded(co.month, 2)).EndRow();
    }
    status = ledger.Finish();
    counts["dzz001"] = ledger.rows();
  }
  for (std::size_t c = 0; c < companies.size() && status.ok(); ++c) {
    const BenchCompany& co = companies[c];
    const auto rows = static_cast<std::int64_t>(std::llround(static_cast<double>(size.rows) * co.share));
    // Each company and each kind of pass draws from its own stream, so the
    // history added later does not change the live rows of the same seed.
    const std::uint64_t seed = size.seed * 1'000'003u + c * 2 + (history ? 1 : 0);
    CompanyRows writer(db, co, history, size.ledger, seed, rows, counts);
    status = writer.Write(PlanFor(rows, size.mix));
  }
  // A failed commit takes the same way out as a failed write.
  if (status.ok()) status = db.Commit();
  if (!status.ok()) {
    // The rollback's own error is dropped so that the caller gets the failure that caused it.
    db.Rollback().IgnoreError();
    return status;
  }
  return counts;
}

}  // namespace

// The spans refer to constant arrays that live as long as the program. Any value other than the
// two tested gets the mixed companies.
std::span<const BenchCompany> BenchCompanies(BenchCompanySet set) {
  if (set == BenchCompanySet::kEightEqual) return kEightEqualCompanies;
  if (set == BenchCompanySet::kTwo) return kTwoCompanies;
  return kMixedCompanies;
}

Result<TableCounts> WriteBenchLiveData(Connection& connection, const BenchDataSize& size) {
  return WriteAll(connection, size, false);
}

// Given the same size as the live data, this draws on the same customers, since their number
// depends on the row count and their names on the index.
Result<TableCounts> WriteBenchHistoryData(Connection& connection, const BenchDataSize& size) {
  return WriteAll(connection, size, true);
}

}  // namespace ys007::bench
