#include "host/demo_data.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/stored_value.h"

namespace ys007 {
namespace {

// ---------------------------------------------------------------------------
// Values and the INSERTs that bind them

// A value to bind that owns its bytes; a StoredValue only borrows them.
class Cell {
 public:
  static Cell Null() { return Cell(StoredValue::Kind::kNull, 0, ""); }
  static Cell Integer(std::int64_t value) { return Cell(StoredValue::Kind::kInteger, value, ""); }
  static Cell Text(std::string bytes) { return Cell(StoredValue::Kind::kText, 0, std::move(bytes)); }

  StoredValue stored() const {
    if (kind_ == StoredValue::Kind::kInteger) return StoredValue::Integer(integer_);
    if (kind_ == StoredValue::Kind::kText) return StoredValue::Text(text_);
    return StoredValue::Null();
  }

 private:
  Cell(StoredValue::Kind kind, std::int64_t integer, std::string text)
      : kind_(kind), integer_(integer), text_(std::move(text)) {}

  StoredValue::Kind kind_;
  std::int64_t integer_;
  std::string text_;
};

// One row to insert: column names as the tables spell them, each with its value.
using NamedRow = std::vector<std::pair<std::string, Cell>>;

// Inserts rows one at a time and keeps the first failure; once a row has
// failed, the later ones are skipped, so the generators below need not test
// every row and the caller sees the first error.
class RowSink {
 public:
  explicit RowSink(Connection& connection) : connection_(connection) {}

  void Insert(const std::string& table, const NamedRow& row) {
    if (!status_.ok()) return;
    std::string sql = "INSERT INTO " + table + " (";
    std::string placeholders;
    std::vector<StoredValue> values;
    values.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      sql += (i == 0 ? "" : ", ") + row[i].first;
      placeholders += i == 0 ? "?" : ", ?";
      values.push_back(row[i].second.stored());
    }
    sql += ") VALUES (" + placeholders + ")";
    // The connection keeps one prepared statement per text, so rows of the
    // same shape share it.
    Result<Statement*> statement = connection_.Prepare(sql);
    if (!statement.ok()) {
      status_ = statement.status().WithContext(table);
      return;
    }
    Result<std::int64_t> inserted = (*statement)->Execute(values);
    if (!inserted.ok()) status_ = inserted.status().WithContext(table);
  }

  const Status& status() const { return status_; }

 private:
  Connection& connection_;
  Status status_;
};

Cell Null() { return Cell::Null(); }
Cell Int(std::int64_t value) { return Cell::Integer(value); }
Cell Flag(bool set) { return Cell::Integer(set ? 1 : 0); }
Cell Text(std::string_view bytes) { return Cell::Text(std::string(bytes)); }

std::string ZeroPadded(std::int64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Decimal text with `scale` digits after the point, from a count of the
// smallest unit: DecimalText(121750, 2) is "1217.50", DecimalText(1582750, 4)
// "158.2750".
std::string DecimalText(std::int64_t units, std::size_t scale) {
  std::int64_t divisor = 1;
  for (std::size_t i = 0; i < scale; ++i) divisor *= 10;
  std::int64_t magnitude = units < 0 ? -units : units;
  return (units < 0 ? "-" : "") + std::to_string(magnitude / divisor) + "." + ZeroPadded(magnitude % divisor, scale);
}

// An amount in cents, as a decimal(2) value.
Cell Money(std::int64_t cents) { return Cell::Text(DecimalText(cents, 2)); }

struct Day {
  int year;
  int month;
  int day;  // at most 28 wherever months are added to it
};

Day AddMonths(Day d, int months) {
  int index = d.year * 12 + d.month - 1 + months;
  return {index / 12, index % 12 + 1, d.day};
}

// A datetime value: At({2025, 3, 8}, 14, 30) is "2025-03-08 14:30:00".
Cell At(Day d, int hour = 0, int minute = 0) {
  return Cell::Text(ZeroPadded(d.year, 4) + "-" + ZeroPadded(d.month, 2) + "-" + ZeroPadded(d.day, 2) + " " +
                    ZeroPadded(hour, 2) + ":" + ZeroPadded(minute, 2) + ":00");
}

// "2603" for March 2026, as document numbers carry it.
std::string YearMonth(Day d) { return ZeroPadded(d.year % 100, 2) + ZeroPadded(d.month, 2); }

// An accounting month as the ledger writes it: "03".
Cell Month(Day d) { return Cell::Text(ZeroPadded(d.month, 2)); }

// A fixed but irregular-looking figure in [low, high]: the same seed always
// gives the same figure, so the demo looks like real trade and yet never
// changes between runs.
std::int64_t Spread(std::uint32_t seed, std::int64_t low, std::int64_t high) {
  std::uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  return low + static_cast<std::int64_t>(x % static_cast<std::uint32_t>(high - low + 1));
}

std::uint32_t Seed(int a, int b, int c) { return static_cast<std::uint32_t>((a * 97 + b) * 89 + c); }

// Tax at 13% of a net amount in cents, in ten-thousandths of a yuan (exact).
std::int64_t TaxUnits(std::int64_t net_cents) { return net_cents * 13; }
// The same tax rounded to cents, as the invoice total carries it.
std::int64_t TaxCents(std::int64_t net_cents) { return (TaxUnits(net_cents) + 50) / 100; }

// ---------------------------------------------------------------------------
// The two companies

struct Party {
  const char* code;
  const char* name;
  const char* bank;          // the customer's own bank, short (at most 14 bytes)
  const char* bank_branch;   // the branch that accepts its notes
  const char* issuing_bank;  // the bank that issues its notes, short (at most 16 bytes)
  const char* account;       // its account number at that bank
};

struct Product {
  const char* code;
  std::int64_t price;  // cents
};

struct Company {
  const char* code;
  const char* name;
  int year;   // current accounting year
  int month;  // current accounting month
  const char* invoice_series;  // first five digits of its invoice numbers
  const char* note_series;     // first four digits of the note numbers it receives
  Party customers[6];
  Product products[5];
  const char* operators[3];
  const char* suppliers[3];  // to whom it endorses notes
};

const Company kCompanies[2] = {
    {"01", "上海东方机电设备有限公司", 2026, 11, "04417", "3130",
     {{"KH01001", "上海申达机电有限公司", "工行浦东", "中国工商银行上海浦东分行", "工商银行", "1001202309024561187"},
      {"KH01002", "杭州西子纺织有限公司", "建行西湖", "中国建设银行杭州西湖支行", "建设银行", "33001618035052504415"},
      {"KH01003", "南京金陵建材公司", "农行鼓楼", "中国农业银行南京鼓楼支行", "农业银行", "10111401040008826"},
      {"KH01004", "苏州吴中精密机械厂", "中行吴中", "中国银行苏州吴中支行", "中国银行", "467758209261"},
      {"KH01005", "宁波港城进出口公司", "交行江北", "交通银行宁波江北支行", "交通银行", "332006270018010093556"},
      {"KH01006", "无锡太湖电缆有限公司", "招行滨湖", "招商银行无锡滨湖支行", "招商银行", "510902718410201"}},
     {{"Y2-132M-4", 2850'00}, {"Y2-160L-4", 5680'00}, {"YE3-200L-4", 9800'00}, {"YVF2-112M-4", 3250'50},
      {"JR-DK-45", 1275'80}},
     {"101", "102", "103"},
     {"宝山钢铁股份有限公司", "江苏永鼎铜业有限公司", "上海电气材料供应公司"}},
    {"02", "北京华北化工集团有限公司", 2025, 12, "11203", "1020",
     {{"KH02001", "北京燕山化工有限公司", "工行房山", "中国工商银行北京房山支行", "工商银行", "0200004509014458212"},
      {"KH02002", "天津渤海钢铁公司", "建行塘沽", "中国建设银行天津塘沽支行", "建设银行", "12001655200052500671"},
      {"KH02003", "石家庄华北制药厂", "农行长安", "中国农业银行石家庄长安支行", "农业银行", "50101001040012274"},
      {"KH02004", "济南泉城汽配公司", "中行历下", "中国银行济南历下支行", "中国银行", "226705392850"},
      {"KH02005", "青岛海湾橡胶有限公司", "交行市南", "交通银行青岛市南支行", "交通银行", "372005530018170245903"},
      {"KH02006", "太原晋阳煤机公司", "民生太原", "中国民生银行太原分行", "民生银行", "0713014210001248"}},
     {{"PVC-SG5", 6850'00}, {"HDPE-5000S", 9200'00}, {"PP-T30S", 8150'00}, {"NAOH-32", 1020'50},
      {"PE-100", 10360'00}},
     {"201", "202", "203"},
     {"河北钢铁集团物资公司", "山西焦煤供销公司", "天津石化物流有限公司"}},
};

// The live table's name, or its history twin's for rows an earlier archive moved.
std::string TableName(const char* live, const char* history, bool archived) { return archived ? history : live; }

void WriteLedgerParameters(RowSink& sink) {
  for (const Company& co : kCompanies) {
    sink.Insert("dzz001", {{"cgsh", Text(co.code)},
                           {"cdqkjn", Text(std::to_string(co.year))},
                           {"cdqkjy", Text(ZeroPadded(co.month, 2))}});
  }
}

// ---------------------------------------------------------------------------
// DYS002: balances by account, detail account (the customer) and year

struct BalanceAccount {
  const char* code;
  int first_customer;
  int customers;
  int first_live_year;  // years before it are in the history table
  int history_details;  // how many of its details have a 2022 row there
  std::int64_t scale;   // 10 for receivables, 1 for the smaller advances
};

// 01: 1122 for five customers 2023-2026 (20 rows), 2203 for one 2024-2026 (3).
// 02: 1122 for four customers 2023-2026 (16 rows), 2203 for two 2024-2026 (6).
const BalanceAccount kBalanceAccounts[2][2] = {
    {{"1122", 0, 5, 2023, 2, 10}, {"2203", 5, 1, 2024, 0, 1}},
    {{"1122", 0, 4, 2023, 2, 10}, {"2203", 4, 2, 2024, 0, 1}},
};
constexpr int kLastYear = 2026;

void WriteBalances(RowSink& sink) {
  for (int c = 0; c < 2; ++c) {
    const Company& co = kCompanies[c];
    for (const BalanceAccount& account : kBalanceAccounts[c]) {
      for (int k = 0; k < account.customers; ++k) {
        const Party& customer = co.customers[account.first_customer + k];
        std::int64_t balance = Spread(Seed(c, account.first_customer + k, 1), 8000'00, 40000'00) * account.scale;
        int first_year = k < account.history_details ? 2022 : account.first_live_year;
        for (int year = first_year; year <= kLastYear; ++year) {
          NamedRow row = {{"CGSH", Text(co.code)}, {"CKMDM", Text(account.code)}};
          // Groups 1 to 12 are the months; 13 and 14, the closing periods,
          // carry the year's closing balance without movements. Months after
          // the current one are not booked yet.
          for (int m = 1; m <= 14; ++m) {
            bool booked = m <= 12 && (year < co.year || (year == co.year && m <= co.month));
            std::uint32_t seed = Seed(c * 10 + account.first_customer + k, year, m);
            std::int64_t debit = booked ? Spread(seed, 2000'00, 16000'00) * account.scale : 0;
            std::int64_t credit = booked ? (balance + debit) * Spread(seed + 7, 55, 92) / 100 : 0;
            std::string n = std::to_string(m);
            row.emplace_back("NQCYE" + n, Money(balance));
            row.emplace_back("NMJ" + n, Money(debit));
            row.emplace_back("NMD" + n, Money(credit));
            balance += debit - credit;
          }
          Day written = year < co.year    ? Day{year, 12, 31}
                        : year == co.year ? Day{year, co.month, 25}
                                          : Day{co.year, 12, 31};  // opened ahead at the year's end
          row.emplace_back("CKJN", Text(std::to_string(year)));
          row.emplace_back("CMXKM", Text(customer.code));
          row.emplace_back("CCZR", Text(co.operators[k % 3]));
          row.emplace_back("DCZRQ", At(written, 18, 5));
          row.emplace_back("cmxkmmc", Text(customer.name));
          sink.Insert(TableName("DYS002", "DYS002ls", year < account.first_live_year), row);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// DYS005 and DYS021: notes received and their usage against invoices

struct NoteSpec {
  int company;
  int customer;
  const char* number;
  Day received;
  std::int64_t amount;   // cents
  std::int64_t uses[2];  // amounts booked against invoices; 0: none
  bool settled;
  bool archived;
};

const NoteSpec kNotes[] = {
    // 01: five settled and used up (move); settled but used in part, overbooked
    // or not used; not settled, one of them used up (stay).
    {0, 0, "3130220045", {2022, 4, 10}, 66000'00, {66000'00, 0}, true, true},
    {0, 2, "3130220118", {2022, 9, 27}, 98000'00, {48000'00, 50000'00}, true, true},
    {0, 0, "3130250107", {2025, 3, 8}, 100000'00, {60000'00, 40000'00}, true, false},
    {0, 1, "3130250322", {2025, 6, 18}, 85600'50, {50000'00, 35600'50}, true, false},
    {0, 2, "3130250415", {2025, 9, 5}, 200000'00, {200000'00, 0}, true, false},
    {0, 3, "3130260011", {2026, 1, 12}, 45000'00, {30000'00, 15000'00}, true, false},
    {0, 4, "3130260102", {2026, 3, 20}, 78000'25, {78000'25, 0}, true, false},
    {0, 0, "3130260187", {2026, 5, 9}, 150000'00, {90000'00, 0}, true, false},
    {0, 5, "3130260233", {2026, 6, 26}, 60000'00, {40000'00, 32000'00}, true, false},
    {0, 1, "3130260301", {2026, 8, 14}, 120000'00, {70000'00, 0}, false, false},
    {0, 2, "3130260356", {2026, 9, 28}, 30000'00, {0, 0}, false, false},
    {0, 3, "3130260412", {2026, 10, 22}, 250000'00, {120000'00, 130000'00}, false, false},
    {0, 4, "3130260420", {2026, 11, 3}, 52000'00, {0, 0}, true, false},
    // 02: four settled and used up (move); four that stay.
    {1, 2, "1020220087", {2022, 8, 22}, 120000'00, {120000'00, 0}, true, true},
    {1, 0, "1020240231", {2024, 5, 16}, 300000'00, {180000'00, 120000'00}, true, false},
    {1, 1, "1020240377", {2024, 10, 9}, 56800'75, {56800'75, 0}, true, false},
    {1, 2, "1020250026", {2025, 1, 21}, 120000'00, {70000'00, 50000'00}, true, false},
    {1, 3, "1020250198", {2025, 5, 28}, 88000'00, {88000'00, 0}, true, false},
    {1, 4, "1020250260", {2025, 7, 14}, 200000'00, {150000'00, 0}, true, false},
    {1, 5, "1020250311", {2025, 9, 2}, 45000'00, {0, 0}, false, false},
    {1, 0, "1020250402", {2025, 11, 18}, 160000'00, {100000'00, 0}, false, false},
    {1, 1, "1020250415", {2025, 12, 5}, 75000'00, {50000'00, 30000'00}, true, false},
};

void WriteNotes(RowSink& sink) {
  int position[2] = {0, 0};
  for (const NoteSpec& s : kNotes) {
    const Company& co = kCompanies[s.company];
    const Party& customer = co.customers[s.customer];
    const char* clerk = co.operators[s.customer % 3];
    int n = position[s.company]++;
    // The invoices a note paid belong to the company's series; the first one
    // is the invoice the note came with.
    auto invoice = [&](int use) { return std::string(co.invoice_series) + ZeroPadded(600 + n * 2 + use, 3); };
    for (int use = 0; use < 2; ++use) {
      if (s.uses[use] == 0) continue;
      sink.Insert(TableName("DYS021", "DYS021ls", s.archived),
                  {{"CGSH", Text(co.code)},
                   {"CKHDM", Text(customer.code)},
                   {"CKHMC", Text(customer.name)},
                   {"CPJH", Text(s.number)},
                   {"CFPH", Text(invoice(use))},
                   {"NFPJE", Money(s.uses[use])},
                   {"DCZRQ", At(s.received, 11, 10 + 20 * use)},
                   {"CCZR", Text(clerk)},
                   {"PJSRRQ", At(s.received)}});
    }
    sink.Insert(TableName("DYS005", "DYS005ls", s.archived),
                {{"CGSH", Text(co.code)},
                 {"CKHDM", Text(customer.code)},
                 {"CKHMC", Text(customer.name)},
                 {"CFPH", s.uses[0] == 0 ? Null() : Text(invoice(0))},
                 {"CPJH", Text(s.number)},
                 {"LYHCDHP", Flag(true)},
                 {"DCPRQ", At(s.received)},
                 {"CFKRQC", Text(customer.name)},
                 {"CFKRYH", Text(customer.bank)},
                 {"CFKRZH", Text(customer.account)},
                 {"NHPJE", Money(s.amount)},
                 {"CCDXYH", Text("XY" + YearMonth(s.received) + ZeroPadded(n + 1, 4))},
                 {"DHPDQR", At(AddMonths(s.received, 6))},
                 {"CYSYKR", Text(customer.name)},
                 {"CQFYHJC", Text(customer.issuing_bank)},
                 {"CCDR", Text(customer.bank_branch)},
                 {"NLX", Money(0)},
                 {"NFY", Money(0)},
                 {"LCLBS", Flag(false)},
                 {"DCZRQ", At(s.received, 10, 45)},
                 {"CCZR", Text(clerk)},
                 {"CSKFS", Text("03")},
                 {"DCDRQ", Null()},
                 {"CCDCZR", Null()},
                 {"DWCDRQ", Null()},
                 {"CWCDCZR", Null()},
                 {"NNLL", Int(0)},
                 {"LDXBS", Flag(false)},
                 {"lhxbs", Flag(s.settled)},
                 {"lcdbs", Flag(false)},
                 {"ccdpzz", Null()},
                 {"ncdpzh", Null()},
                 {"cpjzt", Text(s.settled ? "2" : "1")},
                 {"cwcdpzz", Null()},
                 {"nwcdpzh", Null()}});
  }
}

// ---------------------------------------------------------------------------
// DYS013 with DYS014 and DYS008, and the vouchers DYS006, DYS007, DYS012

struct InvoiceLine {
  int product;
  int quantity;  // 0: no such line
};

struct InvoiceSpec {
  int company;
  const char* number;
  int customer;
  Day date;
  InvoiceLine lines[3];
  int receipts;  // receipts booked: the whole amount when settled, about 40% otherwise
  bool settled;
  bool archived;
};

const InvoiceSpec kInvoices[] = {
    // 01: six settled (move: 11 lines, 8 receipts), six open (stay).
    {0, "04416088", 0, {2022, 6, 12}, {{0, 10}, {1, 4}, {0, 0}}, 2, true, true},
    {0, "04416154", 2, {2022, 11, 20}, {{2, 3}, {0, 0}, {0, 0}}, 1, true, true},
    {0, "04417003", 0, {2024, 9, 10}, {{0, 12}, {3, 6}, {0, 0}}, 2, true, false},
    {0, "04417015", 1, {2025, 2, 18}, {{1, 8}, {0, 0}, {0, 0}}, 1, true, false},
    {0, "04417027", 2, {2025, 5, 6}, {{2, 5}, {4, 20}, {0, 0}}, 2, true, false},
    {0, "04417031", 3, {2025, 8, 22}, {{0, 6}, {1, 2}, {4, 10}}, 1, true, false},
    {0, "04417046", 4, {2025, 12, 3}, {{3, 15}, {0, 0}, {0, 0}}, 1, false, false},
    {0, "04417052", 5, {2026, 1, 15}, {{1, 10}, {2, 2}, {0, 0}}, 2, true, false},
    {0, "04417064", 0, {2026, 3, 28}, {{4, 40}, {0, 0}, {0, 0}}, 0, true, false},  // settled by a note
    {0, "04417078", 1, {2026, 6, 9}, {{0, 20}, {0, 0}, {0, 0}}, 1, false, false},
    {0, "04417083", 2, {2026, 8, 17}, {{2, 4}, {3, 8}, {0, 0}}, 0, false, false},
    {0, "04417091", 3, {2026, 10, 11}, {{1, 6}, {0, 0}, {0, 0}}, 1, false, false},
    {0, "04417102", 4, {2026, 11, 5}, {{0, 5}, {4, 12}, {0, 0}}, 0, false, false},
    {0, "04417110", 5, {2026, 11, 20}, {{3, 10}, {2, 1}, {0, 0}}, 0, false, false},
    // 02: five settled (move: 8 lines, 7 receipts), five open (stay).
    {1, "11202067", 1, {2022, 9, 14}, {{0, 30}, {0, 0}, {0, 0}}, 1, true, true},
    {1, "11203005", 0, {2024, 3, 11}, {{0, 25}, {3, 40}, {0, 0}}, 2, true, false},
    {1, "11203019", 1, {2024, 8, 27}, {{1, 12}, {0, 0}, {0, 0}}, 1, true, false},
    {1, "11203024", 2, {2024, 12, 16}, {{2, 18}, {4, 6}, {0, 0}}, 1, false, false},
    {1, "11203038", 3, {2025, 2, 7}, {{0, 10}, {0, 0}, {0, 0}}, 2, true, false},
    {1, "11203041", 4, {2025, 4, 23}, {{4, 15}, {1, 5}, {0, 0}}, 1, true, false},
    {1, "11203056", 5, {2025, 7, 2}, {{3, 60}, {0, 0}, {0, 0}}, 1, false, false},
    {1, "11203062", 0, {2025, 9, 19}, {{2, 22}, {0, 0}, {0, 0}}, 0, false, false},
    {1, "11203070", 1, {2025, 11, 8}, {{0, 16}, {2, 9}, {0, 0}}, 1, true, false},
    {1, "11203085", 2, {2025, 12, 1}, {{1, 7}, {0, 0}, {0, 0}}, 0, false, false},
    {1, "11203093", 3, {2025, 12, 12}, {{4, 20}, {3, 30}, {0, 0}}, 0, false, false},
};

std::vector<std::int64_t> ReceiptAmounts(const InvoiceSpec& s, std::int64_t total) {
  if (s.receipts == 0) return {};
  if (!s.settled) return {total * 2 / 5 / 100 * 100};  // a payment on account, in whole yuan
  if (s.receipts == 1) return {total};
  std::int64_t first = total * 3 / 5 / 100 * 100;
  return {first, total - first};
}

void WriteInvoices(RowSink& sink) {
  int position[2] = {0, 0};
  for (const InvoiceSpec& s : kInvoices) {
    const Company& co = kCompanies[s.company];
    const Party& customer = co.customers[s.customer];
    int n = position[s.company]++;
    const char* clerk = co.operators[n % 3];
    const char* checker = co.operators[(n + 1) % 3];
    int voucher = s.date.month * 100 + n + 1;  // numbered within the month
    std::string order = "XS" + YearMonth(s.date) + ZeroPadded(n + 1, 3);
    std::string delivery = "CK" + YearMonth(s.date) + ZeroPadded(n + 1, 3);

    std::int64_t net = 0;
    int quantity = 0;
    for (const InvoiceLine& line : s.lines) {
      if (line.quantity == 0) continue;
      const Product& product = co.products[line.product];
      std::int64_t amount = product.price * line.quantity;
      net += amount;
      quantity += line.quantity;
      sink.Insert(TableName("DYS014", "DYS014ls", s.archived),
                  {{"CFPH", Text(s.number)},
                   {"CCPH", Text(product.code)},
                   {"NRCDJ", Money(product.price)},
                   {"NSL", Int(line.quantity)},
                   {"NBHSE", Money(amount)},
                   {"CGSH", Text(co.code)},
                   {"NRCSL", Money(line.quantity * 100)}});
    }
    std::int64_t tax = TaxCents(net);
    std::int64_t total = net + tax;

    std::vector<std::int64_t> receipts = ReceiptAmounts(s, total);
    std::int64_t received = 0;
    Day settled_on = AddMonths(s.date, 1);
    for (std::size_t r = 0; r < receipts.size(); ++r) {
      Day paid = AddMonths(s.date, static_cast<int>(r) + 1);
      int receipt_voucher = paid.month * 100 + 50 + n;
      received += receipts[r];
      settled_on = paid;
      sink.Insert(TableName("DYS008", "DYS008ls", s.archived),
                  {{"CGSH", Text(co.code)},
                   {"DCZRQ", At(paid, 10, 20)},
                   {"CKHDM", Text(customer.code)},
                   {"CKHMC", Text(customer.name)},
                   {"CSKPJH", Text("SK" + YearMonth(paid) + ZeroPadded(n * 2 + static_cast<int>(r) + 1, 3))},
                   {"CSKFS", Text("01")},
                   {"CSKZPH", Text(ZeroPadded(Spread(Seed(s.company, n, static_cast<int>(r)), 100000, 999999), 6))},
                   {"DFPRQ", At(s.date)},
                   {"CFPH", Text(s.number)},
                   {"NJE", Money(receipts[r])},
                   {"NYSJE", Money(total)},
                   {"CCZR", Text(clerk)},
                   {"CSKPZZ", Text("02")},
                   {"NSKPZBH", Int(receipt_voucher)},
                   {"DZZRQ", At(paid)},
                   {"NZZJE", Money(receipts[r])},
                   {"CZZKJY", Month(paid)},
                   {"CZZPZZ", Text("02")},
                   {"NZZPZBH", Int(receipt_voucher)},
                   {"LYSBS", Flag(true)},
                   {"DSKPZRQ", At(paid)},
                   {"lskbs", Flag(true)}});
    }

    NamedRow invoice = {{"DFPRQ", At(s.date)},
                        {"CFPH", Text(s.number)},
                        {"CKHDM", Text(customer.code)},
                        {"CKHMC", Text(customer.name)},
                        {"CKHDM2", Text(customer.code)},
                        {"NHJJE", Money(net)},
                        {"NSL", Int(quantity)},
                        {"NHJSE", Cell::Text(DecimalText(TaxUnits(net), 4))},
                        {"CPZZ", Text("01")},
                        {"NPZBH", Int(voucher)},
                        {"DPZRQ", At(s.date)},
                        {"LFLBS", Flag(false)},
                        {"CSKTJ", Text(s.customer % 2 == 0 ? "月结30天" : "货到付款")},
                        {"LHZFPBS", Flag(false)},
                        {"DRQ", At(s.date, 9, 15)},
                        {"CKJY", Month(s.date)},
                        {"NFPJE", Money(total)},
                        {"LDYSBS", Flag(true)},
                        {"NSKJE", Money(s.settled ? total : received)},
                        {"CGSH", Text(co.code)},
                        {"CDDH", Text(order)},
                        {"CDYFPH", Null()},
                        {"CSKFS", Text(s.receipts == 0 && s.settled ? "03" : "01")},
                        {"LHXBS", Flag(s.settled)},
                        {"DHXRQ", s.settled ? At(settled_on, 16) : Null()},
                        {"CHXR", s.settled ? Text(checker) : Null()},
                        {"LHZBS", Flag(false)},
                        {"LZFBS", Flag(false)},
                        {"LDCBS", Flag(false)},
                        {"NHZJE", Money(0)},
                        {"CFPBS", Text("1")}};
    sink.Insert(TableName("DYS013", "DYS013LS", s.archived), invoice);

    // The invoice's voucher: receivable against revenue and output tax. A
    // voucher of the current month is not yet checked or posted.
    bool posted = !(s.date.year == co.year && s.date.month == co.month);
    sink.Insert(TableName("DYS006", "DYS006ls", s.archived),
                {{"CGSH", Text(co.code)},
                 {"DPZRQ", At(s.date)},
                 {"CPZZ", Text("01")},
                 {"NPZBH", Int(voucher)},
                 {"DCZRQ", At(s.date, 16, 30)},
                 {"CCZR", Text(clerk)},
                 {"LSHBS", Flag(posted)},
                 {"DSHRQ", posted ? At(s.date, 17, 10) : Null()},
                 {"CSHKJ", posted ? Text(checker) : Null()},
                 {"LGZBS", Flag(posted)},
                 {"DGZRQ", posted ? At(s.date, 17, 40) : Null()},
                 {"CGZKJ", posted ? Text(checker) : Null()},
                 {"NFJS", Int(2)},
                 {"ltzbs", Flag(false)}});
    struct VoucherLine {
      const char* summary;
      const char* account;
      std::int64_t amount;
      bool debit;
    };
    const VoucherLine voucher_lines[3] = {{"销售开票", "1122", total, true},
                                          {"主营业务收入", "6001", net, false},
                                          {"销项税额", "22210102", tax, false}};
    for (int h = 0; h < 3; ++h) {
      const VoucherLine& line = voucher_lines[h];
      sink.Insert(TableName("DYS007", "DYS007ls", s.archived),
                  {{"CGSH", Text(co.code)},
                   {"DPZRQ", At(s.date)},
                   {"CPZZ", Text("01")},
                   {"NPZBH", Int(voucher)},
                   {"NHH", Int(h + 1)},
                   {"CZY", Text(std::string(line.summary) + s.number)},
                   {"CKM", Text(line.account)},
                   {"CKHDM", line.debit ? Text(customer.code) : Null()},
                   {"NJE", Money(line.amount)},
                   {"CJDBS", Flag(line.debit)},
                   {"CZPH", Null()},
                   {"CKHMC", line.debit ? Text(customer.name) : Null()}});
    }
    sink.Insert(TableName("DYS012", "DYS012ls", s.archived),
                {{"CGSH", Text(co.code)},
                 {"DPZRQ", At(s.date)},
                 {"CPZZ", Text("01")},
                 {"NPZH", Int(voucher)},
                 {"CFPH", Text(s.number)},
                 {"CXSDH", Text(order)},
                 {"CCKDH", Text(delivery)},
                 {"CSKTZDH", Null()},
                 {"DRQ", At(s.date, 9, 15)},
                 {"CCZR", Text(clerk)},
                 {"CCPH", Text(co.products[s.lines[0].product].code)},
                 {"CKHDM", Text(customer.code)},
                 {"ckhmc", Text(customer.name)},
                 {"cbs", Text("1")},
                 {"NRZSL", Money(quantity * 100)}});
  }
}

// Vouchers of receipts announced by a receipt notice (DYS012.CSKTZDH), booked
// without an invoice: the bank against the receivable. Some are booked ahead,
// for a later month or the next year.
struct NoticeVoucher {
  int company;
  Day date;
  int customer;
  std::int64_t amount;  // cents
};

const NoticeVoucher kNoticeVouchers[] = {
    {0, {2026, 4, 20}, 3, 58000'00},   // an earlier month of 01's current year
    {0, {2026, 12, 1}, 1, 36500'00},   // a later month of it
    {1, {2025, 6, 10}, 2, 124000'00},  // an earlier month of 02's current year
    {1, {2026, 1, 5}, 4, 47250'00},    // the year after it
};

void WriteNoticeVouchers(RowSink& sink) {
  int position[2] = {0, 0};
  for (const NoticeVoucher& s : kNoticeVouchers) {
    const Company& co = kCompanies[s.company];
    const Party& customer = co.customers[s.customer];
    int n = position[s.company]++;
    const char* clerk = co.operators[n % 3];
    const char* checker = co.operators[(n + 1) % 3];
    int voucher = s.date.month * 100 + 90 + n;
    std::string notice = "T" + YearMonth(s.date) + std::to_string(n + 1);
    // Only vouchers of months before the current one are checked and posted.
    bool posted = s.date.year * 12 + s.date.month < co.year * 12 + co.month;
    sink.Insert("DYS006", {{"CGSH", Text(co.code)},
                           {"DPZRQ", At(s.date)},
                           {"CPZZ", Text("03")},
                           {"NPZBH", Int(voucher)},
                           {"DCZRQ", At(s.date, 11, 5)},
                           {"CCZR", Text(clerk)},
                           {"LSHBS", Flag(posted)},
                           {"DSHRQ", posted ? At(s.date, 14) : Null()},
                           {"CSHKJ", posted ? Text(checker) : Null()},
                           {"LGZBS", Flag(posted)},
                           {"DGZRQ", posted ? At(s.date, 15) : Null()},
                           {"CGZKJ", posted ? Text(checker) : Null()},
                           {"NFJS", Int(1)},
                           {"ltzbs", Flag(false)}});
    for (int h = 0; h < 2; ++h) {
      bool bank = h == 0;
      sink.Insert("DYS007", {{"CGSH", Text(co.code)},
                             {"DPZRQ", At(s.date)},
                             {"CPZZ", Text("03")},
                             {"NPZBH", Int(voucher)},
                             {"NHH", Int(h + 1)},
                             {"CZY", Text("收款通知" + notice)},
                             {"CKM", Text(bank ? "1002" : "1122")},
                             {"CKHDM", bank ? Null() : Text(customer.code)},
                             {"NJE", Money(s.amount)},
                             {"CJDBS", Flag(bank)},
                             {"CZPH", Null()},
                             {"CKHMC", bank ? Null() : Text(customer.name)}});
    }
    sink.Insert("DYS012", {{"CGSH", Text(co.code)},
                           {"DPZRQ", At(s.date)},
                           {"CPZZ", Text("03")},
                           {"NPZH", Int(voucher)},
                           {"CFPH", Null()},
                           {"CXSDH", Null()},
                           {"CCKDH", Null()},
                           {"CSKTZDH", Text(notice)},
                           {"DRQ", At(s.date, 10)},
                           {"CCZR", Text(clerk)},
                           {"CCPH", Null()},
                           {"CKHDM", Text(customer.code)},
                           {"ckhmc", Text(customer.name)},
                           {"cbs", Null()},
                           {"NRZSL", Null()}});
  }
}

// ---------------------------------------------------------------------------
// DYS015 and DYS016: claims and receipts by detail code

struct Detail {
  const char* code;
  const char* name;
};

const Detail kDetails[2][6] = {
    {{"101", "投标保证金"}, {"102", "厂房租赁押金"}, {"103", "员工备用金"},
     {"104", "代垫运杂费"}, {"105", "出口退税款"}, {"106", "保险理赔款"}},
    {{"201", "投标保证金"}, {"202", "履约保证金"}, {"203", "员工备用金"},
     {"204", "代垫运费"}, {"205", "设备租赁押金"}, {"206", "暂付材料款"}},
};

struct ClaimSpec {
  int company;
  int detail;
  Day date;
  std::int64_t amount;       // cents
  std::int64_t receipts[2];  // 0: none
  bool settled;
  bool archived;
};

const ClaimSpec kClaims[] = {
    // 01: four settled, two of them under one detail code (move with 5
    // receipts, each once), four open (stay).
    {0, 0, {2022, 5, 10}, 30000'00, {30000'00, 0}, true, true},
    {0, 0, {2025, 3, 12}, 50000'00, {50000'00, 0}, true, false},
    {0, 1, {2024, 6, 20}, 12000'00, {6000'00, 6000'00}, true, false},
    {0, 3, {2026, 2, 15}, 3860'50, {3860'50, 0}, true, false},
    {0, 2, {2026, 9, 1}, 8000'00, {3000'00, 0}, false, false},
    {0, 2, {2026, 10, 10}, 5000'00, {0, 0}, false, false},
    {0, 4, {2026, 7, 28}, 186540'32, {100000'00, 0}, false, false},
    {0, 5, {2025, 11, 5}, 22000'00, {0, 0}, false, false},
    {0, 1, {2025, 9, 15}, 4000'00, {4000'00, 0}, true, false},
    // 02: two settled (move with 3 receipts), four open (stay).
    {1, 1, {2022, 10, 18}, 80000'00, {80000'00, 0}, true, true},
    {1, 0, {2024, 4, 8}, 20000'00, {20000'00, 0}, true, false},
    {1, 2, {2025, 1, 6}, 5000'00, {2000'00, 3000'00}, true, false},
    {1, 3, {2025, 6, 16}, 2680'00, {0, 0}, false, false},
    {1, 4, {2025, 8, 1}, 36000'00, {12000'00, 0}, false, false},
    {1, 5, {2025, 10, 27}, 95000'00, {50000'00, 0}, false, false},
    {1, 5, {2025, 12, 3}, 40000'00, {0, 0}, false, false},
};

void WriteClaims(RowSink& sink) {
  int position[2] = {0, 0};
  for (const ClaimSpec& s : kClaims) {
    const Company& co = kCompanies[s.company];
    const Detail& detail = kDetails[s.company][s.detail];
    int n = position[s.company]++;
    const char* clerk = co.operators[n % 3];
    std::int64_t received = 0;
    for (int r = 0; r < 2; ++r) {
      if (s.receipts[r] == 0) continue;
      Day paid = AddMonths(s.date, r + 1);
      received += s.receipts[r];
      sink.Insert(TableName("DYS016", "DYS016ls", s.archived),
                  {{"CGSH", Text(co.code)},
                   {"DPZRQ", At(paid)},
                   {"CPZZ", Text("02")},
                   {"NPZH", Int(paid.month * 100 + 60 + n)},
                   {"CMXDM", Text(detail.code)},
                   {"CMXMC", Text(detail.name)},
                   {"CSKFS", Text("01")},
                   {"NSKJE", Money(s.receipts[r])},
                   {"DCZRQ", At(paid, 9, 40)},
                   {"CCZR", Text(clerk)},
                   {"CBZ", Text("银行收款")},
                   {"zqpzrq", At(s.date)},
                   {"lysbs", Flag(true)}});
    }
    sink.Insert(TableName("DYS015", "DYS015ls", s.archived),
                {{"CGSH", Text(co.code)},
                 {"DPZRQ", At(s.date)},
                 {"CPZZ", Text("01")},
                 {"NPZH", Int(s.date.month * 100 + 40 + n)},
                 {"CMXDM", Text(detail.code)},
                 {"CMXMC", Text(detail.name)},
                 {"NZQJE", Money(s.amount)},
                 {"NYSJE", Money(received)},
                 {"DCZRQ", At(s.date, 15)},
                 {"CCZR", Text(clerk)},
                 {"NHXBS", Flag(s.settled)},
                 {"CBZ", Text(s.settled ? "已全部收回" : "催收中")},
                 {"nse", Money(0)},
                 {"nsl", Int(1)}});
  }
}

// ---------------------------------------------------------------------------
// DYS009, DYS017, DYS018, DYS020: tables archived by a date

struct DatedRow {
  int company;
  Day day;
  bool archived;
};

// DYS009 by drq. 01: 7 of 11 in other years than 2026; 02: 3 of 7 other than 2025.
const DatedRow kBills[] = {
    {0, {2022, 6, 15}, true},   {0, {2022, 11, 28}, true},  {0, {2023, 4, 12}, false}, {0, {2023, 10, 9}, false},
    {0, {2024, 3, 18}, false},  {0, {2024, 9, 25}, false},  {0, {2025, 1, 14}, false}, {0, {2025, 6, 6}, false},
    {0, {2025, 11, 21}, false}, {0, {2026, 2, 10}, false},  {0, {2026, 5, 19}, false}, {0, {2026, 8, 7}, false},
    {0, {2026, 10, 26}, false}, {1, {2022, 8, 8}, true},    {1, {2024, 2, 22}, false}, {1, {2024, 7, 15}, false},
    {1, {2025, 3, 4}, false},   {1, {2025, 5, 28}, false},  {1, {2025, 9, 9}, false},  {1, {2025, 11, 17}, false},
    {1, {2026, 1, 8}, false},
};

// DYS017 by dczrq. 01: 5 of 10; 02: 2 of 7. The last notes of each company
// (01: two of 2025, 02: one of 2024) are kept back, see kKeptBackNotes.
const DatedRow kDiscountedNotes[] = {
    {0, {2022, 9, 13}, true},  {0, {2022, 12, 5}, true},  {0, {2024, 5, 20}, false}, {0, {2024, 12, 10}, false},
    {0, {2025, 4, 8}, false},  {0, {2025, 8, 19}, false}, {0, {2025, 12, 22}, false}, {0, {2026, 3, 16}, false},
    {0, {2026, 7, 6}, false},  {0, {2026, 10, 28}, false}, {0, {2025, 5, 12}, false}, {0, {2025, 9, 3}, false},
    {1, {2022, 4, 19}, true},  {1, {2023, 11, 14}, false}, {1, {2024, 6, 25}, false}, {1, {2025, 2, 17}, false},
    {1, {2025, 6, 27}, false}, {1, {2025, 10, 13}, false}, {1, {2025, 12, 8}, false},  {1, {2024, 9, 9}, false},
};

// Live notes whose history row could not hold every value, so the archive
// keeps them back: the discount days NTXQ, which DYS017LS has no column for,
// or a rate of three digits, which its NTXL char(2) cannot take. Every other
// live note leaves NTXQ empty.
struct KeptBackNote {
  int company;
  int position;       // among the company's entries of kDiscountedNotes, from 0
  bool with_days;     // NTXQ filled
  std::int64_t rate;  // per mille; 0 for the usual one
};
const KeptBackNote kKeptBackNotes[] = {{0, 10, true, 0}, {0, 11, false, 125}, {1, 7, true, 0}};

const KeptBackNote* KeptBack(int company, int position) {
  for (const KeptBackNote& k : kKeptBackNotes) {
    if (k.company == company && k.position == position) return &k;
  }
  return nullptr;
}

// DYS018 by dczrq. 01: 5 of 10; 02: 2 of 5. 01's last note carries an
// operation date in month 13, which has no accounting year: it is kept back.
const DatedRow kEndorsedNotes[] = {
    {0, {2022, 12, 6}, true},  {0, {2023, 7, 11}, false}, {0, {2024, 4, 23}, false}, {0, {2024, 11, 5}, false},
    {0, {2025, 3, 27}, false}, {0, {2025, 9, 15}, false}, {0, {2026, 1, 20}, false}, {0, {2026, 6, 16}, false},
    {0, {2026, 9, 24}, false}, {0, {2026, 11, 10}, false}, {0, {2025, 13, 5}, false}, {1, {2022, 7, 19}, true},
    {1, {2022, 10, 25}, true}, {1, {2024, 1, 29}, false}, {1, {2024, 10, 21}, false}, {1, {2025, 4, 14}, false},
    {1, {2025, 8, 25}, false}, {1, {2025, 11, 26}, false},
};

// DYS020 by dczrq: one row per customer and reporting date. 01: four
// customers on five dates, 12 of 20 outside 2026; 02: four on four, 8 of 16.
struct TotalsDate {
  int company;
  Day day;
  int customers;
  bool archived;
};
const TotalsDate kCustomerTotals[] = {
    {0, {2022, 12, 31}, 2, true},   {0, {2024, 12, 31}, 4, false}, {0, {2025, 6, 30}, 4, false},
    {0, {2025, 12, 31}, 4, false},  {0, {2026, 6, 30}, 4, false},  {0, {2026, 10, 31}, 4, false},
    {1, {2022, 12, 31}, 1, true},   {1, {2023, 12, 31}, 4, false}, {1, {2024, 12, 31}, 4, false},
    {1, {2025, 6, 30}, 4, false},   {1, {2025, 11, 30}, 4, false},
};

void WriteBills(RowSink& sink) {
  int position[2] = {0, 0};
  for (const DatedRow& s : kBills) {
    const Company& co = kCompanies[s.company];
    int n = position[s.company]++;
    const Party& customer = co.customers[n % 6];
    std::int64_t amount = Spread(Seed(s.company, n, 9), 200, 3000) * 100'00;  // whole hundreds of yuan
    std::int64_t tax = (amount * 13 + 56) / 113;                             // the tax in a gross amount
    sink.Insert(TableName("DYS009", "DYS009ls", s.archived),
                {{"CGSH", Text(co.code)},
                 {"DRQ", At(s.day, 9, 30)},
                 {"CKHDM", Text(customer.code)},
                 {"CKHMC", Text(customer.name)},
                 {"CHPPJH", Text("HP" + YearMonth(s.day) + ZeroPadded(n + 1, 3))},
                 {"DHPPJRQ", At(s.day)},
                 {"NHPJE", Money(amount)},
                 {"NHPSE", Money(tax)},
                 {"CYPJH", Text(std::string(co.invoice_series) + ZeroPadded(300 + n, 3))},
                 {"DYPJRQ", At(AddMonths({s.day.year, s.day.month, 1}, -1))},
                 {"NYPJE", Money(amount)},
                 {"NYPSE", Money(tax)},
                 {"CZZKJY", Month(s.day)},
                 {"CZZPZZ", Text("01")},
                 {"NZZPZBH", Int(s.day.month * 100 + 70 + n)}});
  }
}

void WriteDiscountedNotes(RowSink& sink) {
  int position[2] = {0, 0};
  for (const DatedRow& s : kDiscountedNotes) {
    const Company& co = kCompanies[s.company];
    int n = position[s.company]++;
    const Party& customer = co.customers[(n + 1) % 6];
    std::int64_t face = Spread(Seed(s.company, n, 17), 300, 2500) * 100'00;
    const KeptBackNote* kept = KeptBack(s.company, n);
    std::int64_t rate = Spread(Seed(s.company, n, 18), 18, 32);  // per mille a year
    if (kept && kept->rate != 0) rate = kept->rate;
    std::int64_t days = Spread(Seed(s.company, n, 19), 30, 180);
    std::int64_t interest = (face * rate * days + 180000) / 360000;
    NamedRow row = {{"CGSH", Text(co.code)},
                    {"CKHDM", Text(customer.code)},
                    {"CKHMC", Text(customer.name)},
                    {"CFPH", Text(std::string(co.invoice_series) + ZeroPadded(400 + n, 3))},
                    {"CPJH", Text(std::string(co.note_series) + ZeroPadded(s.day.year % 100, 2) + "7" +
                                  ZeroPadded(n + 1, 3))}};
    if (s.archived) {
      // The history table keeps the figures as text and the discount date.
      row.emplace_back("NDQMZ", Cell::Text(DecimalText(face, 2)));
      row.emplace_back("DTXQ", At(s.day));
      row.emplace_back("NTXL", Cell::Text(std::to_string(rate)));
      row.emplace_back("NTXX", Cell::Text(DecimalText(interest, 2)));
      row.emplace_back("NTXJE", Cell::Text(DecimalText(face - interest, 2)));
      row.emplace_back("BDXPJ", Int(0));
      row.emplace_back("NLL", Text("0"));
    } else {
      row.emplace_back("NDQMZ", Money(face));
      row.emplace_back("NTXL", Int(rate));
      row.emplace_back("NTXX", Money(interest));
      row.emplace_back("NTXJE", Money(face - interest));
      row.emplace_back("NTXQ", kept && kept->with_days ? Int(days) : Null());
    }
    row.emplace_back("DCZRQ", At(s.day, 14, 10));
    row.emplace_back("CCZR", Text(co.operators[n % 3]));
    row.emplace_back("DPZRQ", At(s.day));
    row.emplace_back("CPZZ", Text("02"));
    row.emplace_back("NPZH", Int(s.day.month * 100 + 80 + n));
    sink.Insert(TableName("DYS017", "DYS017LS", s.archived), row);
  }
}

void WriteEndorsedNotes(RowSink& sink, SqlDialect dialect) {
  int position[2] = {0, 0};
  for (const DatedRow& s : kEndorsedNotes) {
    const Company& co = kCompanies[s.company];
    int n = position[s.company]++;
    if (s.day.month > 12 && dialect == SqlDialect::kPostgresql) continue;  // no such timestamp
    const Party& customer = co.customers[(n + 2) % 6];
    NamedRow row = {{"CGSH", Text(co.code)},
                    {"CKHDM", Text(customer.code)},
                    {"CKHMC", Text(customer.name)},
                    {"CFPH", Text(std::string(co.invoice_series) + ZeroPadded(500 + n, 3))},
                    {"CPJH", Text(std::string(co.note_series) + ZeroPadded(s.day.year % 100, 2) + "8" +
                                  ZeroPadded(n + 1, 3))},
                    {"CZHBSR", Text(customer.name)},
                    {"CQFYHJC", Text(customer.issuing_bank)},
                    {"CZRDW", Text(co.suppliers[n % 3])},
                    {"DCZRQ", At(s.day, 15, 20)},
                    {"CCZR", Text(co.operators[n % 3])}};
    if (s.archived) {
      // The history table also names who endorsed the note onwards, and when.
      row.emplace_back("CZCBSR", Text(co.name));
      row.emplace_back("DZCBSRQ", At(s.day));
    }
    sink.Insert(TableName("DYS018", "DYS018LS", s.archived), row);
  }
}

void WriteCustomerTotals(RowSink& sink) {
  for (const TotalsDate& s : kCustomerTotals) {
    const Company& co = kCompanies[s.company];
    for (int k = 0; k < s.customers; ++k) {
      const Party& customer = co.customers[k];
      std::uint32_t seed = Seed(s.company * 10 + k, s.day.year, s.day.month);
      std::int64_t billed = Spread(seed, 100000'00, 800000'00);
      std::int64_t received = billed * Spread(seed + 3, 60, 95) / 100;
      sink.Insert(TableName("DYS020", "DYS020ls", s.archived),
                  {{"CGSH", Text(co.code)},
                   {"CKHDM", Text(customer.code)},
                   {"CKHMC", Text(customer.name)},
                   {"NHZSS", Money(billed)},
                   {"NHZSH", Money(received)},
                   {"NYE", Money(billed - received)},
                   {"DCZRQ", At(s.day, 23)},
                   {"CCZR", Text(co.operators[k % 3])}});
    }
  }
}

}  // namespace

Status WriteDemoData(Connection& connection, SqlDialect dialect) {
  if (Status begun = connection.Begin(); !begun.ok()) return begun.WithContext("demo data");
  RowSink sink(connection);
  WriteLedgerParameters(sink);
  WriteBalances(sink);
  WriteNotes(sink);
  WriteInvoices(sink);
  WriteNoticeVouchers(sink);
  WriteClaims(sink);
  WriteBills(sink);
  WriteDiscountedNotes(sink);
  WriteEndorsedNotes(sink, dialect);
  WriteCustomerTotals(sink);
  Status written = sink.status();
  // A loaded PostgreSQL table has no planner statistics until it is analysed;
  // `ys007 check` warns of that, which a fresh demo should not give cause for.
  if (written.ok() && dialect == SqlDialect::kPostgresql) {
    written = connection.ExecuteScript("ANALYZE").WithContext("analysing the demo tables");
  }
  if (written.ok()) written = connection.Commit().WithContext("committing the demo data");
  if (written.ok()) return written;
  // A demo filled halfway would make the archive's outcome unreadable, so
  // nothing of a failed attempt stays.
  Status rolled_back = connection.Rollback();
  if (!rolled_back.ok()) {
    return Status::DatabaseError(
        "demo data: " + written.message() + "; rolling back failed too: " + rolled_back.message(),
        written.database_code());
  }
  return written.WithContext("demo data");
}

}  // namespace ys007
