/*
 * Builds engines for tests over a real database file, a recording event sink and a registry
 * factory that puts scripted automations where the test names no builder of its own. build() hands
 * the engine the fixture's sink, database and clock along with a thread body, and the body notes
 * what it was given when it starts. The test and the body share starts_ and finished_ under one
 * mutex, with a condition variable for waiting on the body's end. Bodies and factory hold plain
 * pointers into the fixture, so it must outlive the engine.
 */
#include "engine/engine_fixture.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "automations/registry_table.hpp"
#include "common/thread_name.hpp"
#include "db/settings.hpp"
#include "support/sqlite_file.hpp"

namespace corvane::engine::testing {

common::Result<void> RecordingSink::emit(std::string_view name, const json::Value& payload) {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so an emission answered with an error still shows up in
    // events().
    events_.push_back({std::string(name), payload});
    if (failing.load())
        return common::fail("window gone");
    return {};
}

std::vector<EmittedEvent> RecordingSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingSink::payload_texts() const {
    std::vector<std::string> texts;
    // events() returns a copy, so the lock is already released while the payloads are turned into
    // text.
    for (const EmittedEvent& event : events())
        texts.push_back(json::to_compact_text(event.payload));
    return texts;
}

void RecordingSink::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// The engine's locks are taken and released before mutex_, so the two kinds are never held
// together here. If the descriptors lock gives no value, the recorded list stays empty.
void TestBodies::began(const EngineThreadHandles& handles) {
    BodyStart start;
    start.adb_device = handles.adb_device;
    if (auto descriptors = handles.descriptors->lock())
        start.descriptors = **descriptors;
    start.shared_automations = handles.shared_registry->lock_ignoring_poison()->size();
    start.thread_name = common::current_thread_name();
    std::lock_guard lock(mutex_);
    starts_.push_back(std::move(start));
    changed_.notify_all();
}

void TestBodies::finished() {
    std::lock_guard lock(mutex_);
    ++finished_;
    changed_.notify_all();
}

EngineThreadBody TestBodies::returns_at_once() {
    return [this](EngineThreadHandles handles) {
        began(handles);
        finished();
    };
}

// Ends only once running is cleared, so a test using this body has to stop or drop the engine, or
// the thread keeps polling.
EngineThreadBody TestBodies::waits_for_stop() {
    return [this](EngineThreadHandles handles) {
        began(handles);
        while (handles.running->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished();
    };
}

EngineThreadBody TestBodies::throws(std::string text) {
    return [this, text](EngineThreadHandles handles) {
        began(handles);
        // Counted before the throw because nothing after it would run. A waiter may therefore wake
        // before the exception has left the body.
        finished();
        throw std::runtime_error(text);
    };
}

// The error text and the cleared flag are both in place before finished(), so a test back from
// wait_for_finished can check them at once.
EngineThreadBody TestBodies::fails_with(std::string text) {
    return [this, text](EngineThreadHandles handles) {
        began(handles);
        *handles.last_error->lock_ignoring_poison() = text;
        handles.running->store(false);
        finished();
    };
}

std::vector<BodyStart> TestBodies::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

void TestBodies::wait_for_finished(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // finished_ is never reset, so the count covers every run of the fixture: after a restart,
    // wait for 2. There is no timeout.
    changed_.wait(lock, [&] { return finished_ >= count; });
}

common::ThreadStarter failing_starter(std::string text) {
    return
        [text](std::function<void()>) -> common::Result<std::thread> { return common::fail(text); };
}

RegistryFactory ScriptedRegistry::factory() {
    return [this](const RegistryParts& parts) {
        given_db = parts.db;
        given_config = &parts.config;
        given_gem_detector = parts.gem_detector;
        given_wave_tracker = parts.wave_tracker;
        AutomationList list;
        for (const auto& entry : automations::registry_table) {
            ids_.emplace_back(entry.id);
            if (auto builder = builders.find(entry.id); builder != builders.end()) {
                auto built = builder->second(parts);
                // A null or misnamed result is refused, which keeps the list matching the table
                // entry by entry.
                if (!built || built->id() != entry.id)
                    throw std::logic_error("the builder of " + std::string(entry.id) +
                                           " made another automation");
                // Taken before the move: moving the unique_ptr into the list leaves the automation
                // itself where it is. Entries in schemas or statuses for this id are not applied.
                made_[std::string(entry.id)] = built.get();
                list.push_back(std::move(built));
                continue;
            }
            auto automation = std::make_unique<test::ScriptedAutomation>(std::string(entry.id));
            if (auto schema = schemas.find(entry.id); schema != schemas.end())
                automation->schema = schema->second;
            if (auto status = statuses.find(entry.id); status != statuses.end())
                automation->status = status->second;
            by_id_[std::string(entry.id)] = automation.get();
            made_[std::string(entry.id)] = automation.get();
            list.push_back(std::move(automation));
        }
        return list;
    };
}

test::ScriptedAutomation& ScriptedRegistry::operator[](std::string_view id) const {
    auto found = by_id_.find(id);
    if (found == by_id_.end())
        throw std::out_of_range("no scripted automation " + std::string(id));
    return *found->second;
}

automations::Automation& ScriptedRegistry::automation(std::string_view id) const {
    auto found = made_.find(id);
    if (found == made_.end())
        throw std::out_of_range("no automation " + std::string(id));
    return *found->second;
}

std::vector<json::Value> ScriptedRegistry::calls_of(std::string_view id,
                                                    std::string_view operation) const {
    std::vector<json::Value> arguments;
    // An id that is unknown or made by a builder throws here, so an empty result means the
    // scripted automation got no such call.
    for (const test::RecordedCall& call : (*this)[id].calls()) {
        if (call.operation == operation)
            arguments.push_back(call.arguments);
    }
    return arguments;
}

EngineFixture::EngineFixture() : database(files.open()), clock(files.clock) {
    auto parsed = resources::YamlValue::parse(test_config_yaml);
    if (!parsed)
        throw std::runtime_error("test config: " + parsed.error());
    config = std::move(*parsed);
}

AutomationEngine EngineFixture::build(EngineThreadBody body, common::ThreadStarter starter) {
    EngineServices services{
        .app = sink,
        .db = database,
        .clock = clock,
        .thread_body = body ? std::move(body) : bodies.returns_at_once(),
    };
    // Without a starter, the one EngineServices begins with stays in place.
    if (starter)
        services.thread_starter = std::move(starter);
    return build_engine(std::move(services), *config, automations.factory());
}

void EngineFixture::store(std::string_view key, const json::Value& value) {
    auto stored = db::set_setting(*database, key, value);
    if (!stored)
        throw std::runtime_error("set_setting: " + stored.error());
}

std::string EngineFixture::stored(std::string_view key) {
    auto value = db::get_setting(*database, key);
    if (!value)
        throw std::runtime_error("get_setting: " + value.error());
    // A stored JSON text keeps its quotes in compact form, so the text "absent" cannot be mistaken
    // for a missing row.
    return value->has_value() ? json::to_compact_text(**value) : "absent";
}

std::vector<std::string> EngineFixture::rows() {
    // Reads the database file directly instead of going through db::get_setting, so the rows show
    // the raw stored text.
    test::SqliteFile file(files.file);
    std::vector<std::string> rows;
    for (const auto& row : file.rows("SELECT key, value_json FROM settings ORDER BY key"))
        rows.push_back(row.at(0) + "=" + row.at(1));
    return rows;
}

}  // namespace corvane::engine::testing
