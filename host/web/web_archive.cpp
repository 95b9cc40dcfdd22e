#include "host/web/web_archive.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/archive_run.h"
#include "engine/accounting_period.h"
#include "frame/entry_table.h"
#include "host/command_database.h"
#include "host/exit_status.h"
#include "host/database_url.h"
#include "host/web/kept_back_words.h"
#include "host/web/web_help.h"
#include "platform/data/postgresql/redacted_url.h"
#include "platform/runtime/control.h"
#include "platform/runtime/module_records.h"
#include "platform/values/message_text.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {

// The host's runs report to the recorder of the run's report; this
// passes everything on to it and keeps the figures the page's progress
// shows, which the recorder keeps to itself.
class WebArchive::ProgressTee final : public RunObserver {
 public:
  // All three are held by reference and must outlive the tee. The mutex is the archive's
  // state_mutex_, which StateJson holds while it reads the same Progress.
  ProgressTee(RunRecorder& recorder, std::mutex& mutex, Progress& progress)
      : recorder_(recorder), mutex_(mutex), progress_(progress) {}

  void StepBegins(std::string_view step) override {
    recorder_.StepBegins(step);
    std::lock_guard lock(mutex_);
    progress_.step = std::string(step);
  }
  void RowsSaved(std::string_view table, std::int64_t deleted, std::int64_t inserted) override {
    recorder_.RowsSaved(table, deleted, inserted);
  }
  void RowRead() override {
    recorder_.RowRead();
    std::lock_guard lock(mutex_);
    ++progress_.read;
  }
  // The page counts every row a save wrote, into either table.
  void RowDeleted() override {
    recorder_.RowDeleted();
    std::lock_guard lock(mutex_);
    ++progress_.written;
  }
  void RowInserted() override {
    recorder_.RowInserted();
    std::lock_guard lock(mutex_);
    ++progress_.written;
  }
  void RowsExamined(std::string_view table, std::int64_t examined, std::int64_t read) override {
    recorder_.RowsExamined(table, examined, read);
    std::lock_guard lock(mutex_);
    // A walk reports its running count: what earlier walks examined stays.
    if (table != table_) {
      table_ = std::string(table);
      examined_before_ = progress_.examined;
    }
    progress_.examined = examined_before_ + examined;
  }
  void RowKeptBack(std::string_view table, std::string_view key, std::string_view reason) override {
    recorder_.RowKeptBack(table, key, reason);
  }

 private:
  RunRecorder& recorder_;
  std::mutex& mutex_;
  Progress& progress_;
  std::string table_;             // guarded by mutex_
  std::int64_t examined_before_ = 0;  // guarded by mutex_
};

namespace {

nlohmann::json ControlJson(const Control& control) {
  const Attributes& a = control.attributes();
  nlohmann::json c = {{"name", control.name()},
                      {"class", control.class_name()},
                      {"x", a.x.value_or(0)},
                      {"y", a.y.value_or(0)},
                      {"width", a.width.value_or(0)},
                      {"height", a.height.value_or(0)},
                      {"tab_order", a.tab_order.value_or(0)},
                      {"bring_to_top", a.bring_to_top.value_or(false)},
                      {"text", a.text.value_or("")}};
  if (a.font) {
    c["font"] = {{"face", a.font->face}, {"text_size", a.font->text_size}, {"weight", a.font->weight}};
  }
  return c;
}

nlohmann::json LabelsJson(const RowSetDefinition& definition) {
  nlohmann::json labels = nlohmann::json::object();
  for (const auto& [language, text] : definition.labels) labels[language] = text;
  return labels;
}

// The window's table pairs, each live table with its history twin (named
// after it with "ls", in either case) and the live table's labels, in the
// order of the window's row-set controls.
nlohmann::json TablePairsJson(const Window& window) {
  std::vector<const RowSetDefinition*> definitions;
  for (const Control* control : window.control_array()) {
    if (control && control->row_set()) definitions.push_back(&control->row_set()->definition());
  }
  nlohmann::json pairs = nlohmann::json::array();
  for (const RowSetDefinition* live : definitions) {
    for (const RowSetDefinition* history : definitions) {
      if (!SameName(history->table, live->table + "ls")) continue;
      pairs.push_back({{"live", live->table}, {"history", history->table}, {"labels", LabelsJson(*live)}});
      break;
    }
  }
  return pairs;
}

// The database as it may be shown: a PostgreSQL URL without its password.
std::string ShownDatabase(const std::string& url) {
  return url.rfind("sqlite:", 0) == 0 ? url : RedactedUrl(url).text();
}

// What a run would use, for the page to show before the press: the company,
// the database without its password and the company's current accounting
// year and month as dzz001 holds them now, read as the run reads them (null
// when null; "year_valid" and "month_valid" false for a value that is no
// period). "ledger" is "read", "no_row" when dzz001 has no row for the
// company, or "unreadable". One statement outside any transaction, so that
// no lock is kept and the window's transaction stays as the last run left it.
nlohmann::json ContextJson(Connection& connection, const WindowRunOptions& o) {
  nlohmann::json context = {{"company", o.company}, {"database", ShownDatabase(o.db)}, {"ledger", "unreadable"},
                            {"year", nullptr}, {"month", nullptr}};
  Result<Statement*> read = connection.Prepare("SELECT cdqkjn, cdqkjy FROM dzz001 WHERE cgsh = ?");
  std::optional<SharedRow> found;
  const StoredValue company = StoredValue::Text(o.company);
  if (!read.ok() || !(*read)->Query({&company, 1}, [&](SharedRow row) { if (!found) found = std::move(row); }).ok()) {
    return context;
  }
  if (!found) {
    context["ledger"] = "no_row";
    return context;
  }
  context["ledger"] = "read";
  const auto put = [&](const char* name, std::size_t at, const ColumnType& type, bool (*valid)(std::string_view)) {
    Result<Value> value = ToValue((*found)->at(at), type);
    if (!value.ok() || value->is_null()) {
      context[std::string(name) + "_valid"] = value.ok();
      if (!value.ok()) context[name] = StoredValueForMessage((*found)->at(at));
      return;
    }
    context[name] = std::string(WithoutTrailingBlanks(value->text()));
    context[std::string(name) + "_valid"] = valid(value->text());
  };
  put("year", 0, ColumnType::Char(4), IsAccountingYear);
  put("month", 1, ColumnType::Char(2), IsAccountingMonth);
  return context;
}

}  // namespace

Result<std::unique_ptr<WebArchive>> WebArchive::Open(const WindowRunOptions& o, const DatabaseOptions& database,
                                                     std::ostream& log, const InterruptWatch* interrupts) {
  Result<SqlDialect> dialect = DialectOf(o.db);
  if (!dialect.ok()) return dialect.status();
  Result<std::unique_ptr<Connection>> connection = OpenCommandDatabase(o.db, database);
  if (!connection.ok()) return connection.status();
  std::unique_ptr<WebArchive> archive(new WebArchive(o, *dialect, std::move(connection).value(), log, interrupts));
  ModuleRuntime::Settings settings;
  Result<std::unique_ptr<ModuleRuntime>> runtime = ModuleRuntime::Load(o.module, *archive->host_, settings);
  if (!runtime.ok()) {
    return Status::InvalidArgument("cannot load the module: " + runtime.status().message() +
                                   " (give it with --module PATH)");
  }
  archive->runtime_ = std::move(runtime).value();
  return archive;
}

WebArchive::WebArchive(const WindowRunOptions& o, SqlDialect dialect, std::unique_ptr<Connection> connection,
                       std::ostream& log, const InterruptWatch* interrupts)
    : options_(o),
      dialect_(dialect),
      connection_(std::move(connection)),
      log_(log),
      interrupts_(interrupts),
      host_(std::make_unique<WebHost>(*connection_, SignedOnGlobals(o, o.company))) {}

WebArchive::~WebArchive() {
  // This must come before the lock: the run's thread takes window_mutex_ itself, so waiting for it
  // with the lock held would never end.
  WaitForRun();
  std::lock_guard lock(window_mutex_);
  if (runtime_) {
    for (auto& [session, window] : windows_) runtime_->Close(*window);
  }
  windows_.clear();
  // The runtime goes before the host it was loaded for.
  runtime_.reset();
}

// The lock keeps a line whole when a run and a request log at the same time; the flush makes it
// visible at once.
void WebArchive::Log(const std::string& line) {
  std::lock_guard lock(log_mutex_);
  log_ << line;
  log_.flush();
}

void WebArchive::Forget(const std::string& session) {
  windows_.erase(session);
  std::lock_guard state(state_mutex_);
  layouts_.erase(session);
}

Window* WebArchive::WindowOf(const std::string& session) const {
  auto found = windows_.find(session);
  return found == windows_.end() ? nullptr : found->second;
}

WebArchive::Answer WebArchive::OpenWindow(const std::string& session) {
  if (running_) return Answer::kRunGoing;
  std::lock_guard lock(window_mutex_);
  if (running_) return Answer::kRunGoing;
  if (WindowOf(session)) return Answer::kDone;
  Result<Window*> window = runtime_->OpenWindow();
  if (!window.ok() || !(*window)->FindControl("cb_1") || !(*window)->FindControl("cb_2")) {
    Log("ys007: the archive window did not open: " +
        (window.ok() ? std::string("it has no buttons cb_1 and cb_2") : window.status().message()) + "\n");
    return Answer::kFailed;
  }
  windows_[session] = *window;
  std::string layout = LayoutJson(**window);
  std::lock_guard state(state_mutex_);
  layouts_[session] = std::move(layout);
  return Answer::kDone;
}

std::optional<std::string> WebArchive::WindowJson(const std::string& session) const {
  std::lock_guard state(state_mutex_);
  auto found = layouts_.find(session);
  if (found == layouts_.end()) return std::nullopt;
  return found->second;
}

std::string WebArchive::LayoutJson(const Window& window) const {
  nlohmann::json controls = nlohmann::json::array();
  for (const Control* control : window.control_array()) {
    // The row-set controls hold the row sets and are never shown.
    if (!control || control->row_set() || control->attributes().visible == false) continue;
    controls.push_back(ControlJson(*control));
  }
  const Attributes& a = window.attributes();
  const HostGlobals& g = host_->globals();
  nlohmann::json document = {{"name", window.name()},
                             {"width", a.width.value_or(0)},
                             {"height", a.height.value_or(0)},
                             {"controls", controls},
                             {"company", options_.company},
                             {"message_title", g.gs_tsxx.is_null() ? std::string() : g.gs_tsxx.text()},
                             {"context", ContextJson(*connection_, options_)},
                             {"tables", TablePairsJson(window)}};
  return document.dump();
}

WebArchive::Answer WebArchive::Press(const std::string& session, bool preview, int* sequence) {
  if (running_) return Answer::kRunGoing;
  std::lock_guard lock(window_mutex_);
  if (running_) return Answer::kRunGoing;
  Window* window = WindowOf(session);
  if (!window) return Answer::kNoWindow;
  if (run_thread_.joinable()) run_thread_.join();  // the last run's thread, which has ended its run
  {
    std::lock_guard state(state_mutex_);
    progress_ = Progress{};
    run_preview_ = preview;
    // One run at a time, so this one is the next in the state.
    if (sequence) *sequence = last_.sequence + 1;
  }
  running_ = true;
  run_thread_ = std::thread([this, window, preview] {
    std::lock_guard run_lock(window_mutex_);
    MakeRun(*window, preview);
  });
  return Answer::kDone;
}

void WebArchive::MakeRun(Window& window, bool preview) {
  std::ostringstream notes;
  RunRecorder recorder(options_.company);
  ProgressTee tee(recorder, state_mutex_, progress_);
  host_->SetPreview(preview);
  host_->ReportTo(&notes);
  host_->ObserveRuns(&tee);
  const WindowRunOutcome outcome = RunInOpenWindow(*runtime_, window, *host_, *connection_, dialect_,
                                                   RunCommand::kArchive, options_.company, &PressArchiveButton, notes);
  host_->ObserveRuns(nullptr);
  host_->ReportTo(nullptr);
  int status = outcome.exit_status;
  if (status == kExitRuntimeError) notes << "ys007: runtime error, the run was rolled back: " << outcome.runtime_error << "\n";
  // A signal interrupted the run unless it had committed already, as on the console.
  if (const int signal = interrupts_ ? interrupts_->signal() : 0; signal != 0 && !(status == kExitSucceeded && !preview))
    status = InterruptedExitStatus(signal);
  RunReport report = recorder.Finish(status, preview, outcome.message);

  std::ostringstream line;
  line << notes.str() << "ys007: company " << options_.company << (preview ? ", preview" : ", run") << ": "
       << report.outcome;
  if (report.message) line << ", \"" << *report.message << "\"";
  line << ", " << MovedInWords(report, preview) << "\n";
  Log(line.str());

  std::vector<std::string> lines;
  std::istringstream split(notes.str());
  for (std::string text; std::getline(split, text);) lines.push_back(text);
  // Put into Chinese once, not at every poll.
  std::vector<std::string> reasons_zh;
  for (const KeptBackRow& k : report.kept_back) reasons_zh.push_back(KeptBackReasonInChinese(k.reason));
  std::lock_guard state(state_mutex_);
  last_.sequence += 1;
  last_.reasons_zh = std::move(reasons_zh);
  last_.preview = preview;
  last_.json = ReportsJson("archive", preview, status, {report});
  last_.report = std::move(report);
  last_.notes = std::move(lines);
  // Together with the last run, under the same lock: a poll that saw the new
  // run while the run still went would never show its message.
  running_ = false;
}

WebArchive::Answer WebArchive::PressExit(const std::string& session) {
  if (running_) return Answer::kRunGoing;
  std::lock_guard lock(window_mutex_);
  if (running_) return Answer::kRunGoing;
  Window* window = WindowOf(session);
  if (!window) return Answer::kNoWindow;
  Forget(session);
  const ModuleRuntime::CallResult closed = runtime_->Call(*window->FindControl("cb_2"), kClickedEvent);
  if (closed.result != 1) {
    Log("ys007: the archive window did not close: " + JoinedTexts(closed.errors, "unknown error") + "\n");
    return Answer::kFailed;
  }
  return Answer::kDone;
}

WebArchive::Answer WebArchive::Help(const std::string& session, std::map<std::string, std::string>& text) {
  if (running_) return Answer::kRunGoing;
  std::lock_guard lock(window_mutex_);
  if (running_) return Answer::kRunGoing;
  Window* window = WindowOf(session);
  if (!window) return Answer::kNoWindow;
  runtime_->Call(*window, entry_table::kUeHelp);
  std::optional<int> topic = host_->TakeHelp();
  if (!topic) return Answer::kFailed;
  text = PageHelp(*topic);
  return Answer::kDone;
}

WebArchive::Answer WebArchive::CloseWindow(const std::string& session) {
  if (running_) return Answer::kRunGoing;
  std::lock_guard lock(window_mutex_);
  if (running_) return Answer::kRunGoing;
  Window* window = WindowOf(session);
  if (!window) return Answer::kDone;
  Forget(session);
  runtime_->Close(*window);
  return Answer::kDone;
}

std::string WebArchive::StateJson() const {
  std::lock_guard state(state_mutex_);
  nlohmann::json document = {{"title", host_->frame_title()}, {"running", running_.load()}};
  document["progress"] = {{"step", progress_.step},
                          {"read", progress_.read},
                          {"examined", progress_.examined},
                          {"written", progress_.written},
                          {"preview", run_preview_}};
  if (last_.sequence > 0) {
    nlohmann::json last = nlohmann::json::parse(last_.json);
    // The reasons in the page's other language; the report keeps them as the console shows them.
    nlohmann::json& kept = last["runs"][0]["kept_back"];
    for (std::size_t i = 0; i < kept.size() && i < last_.reasons_zh.size(); ++i) kept[i]["reason_zh"] = last_.reasons_zh[i];
    last["sequence"] = last_.sequence;
    last["notes"] = last_.notes;
    document["last"] = std::move(last);
  }
  return document.dump();
}

std::string WebArchive::ReportJson() const {
  std::lock_guard state(state_mutex_);
  return last_.json;
}

void WebArchive::WaitForRun() {
  // The thread is moved out under the lock and joined outside it, because a run that has just been
  // started may still be waiting for that lock. With no run ever started, or one already joined,
  // there is nothing to join.
  std::thread finished;
  {
    std::lock_guard lock(window_mutex_);
    finished = std::move(run_thread_);
  }
  if (finished.joinable()) finished.join();
}

}  // namespace ys007
