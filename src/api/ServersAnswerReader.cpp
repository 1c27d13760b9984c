/*
 * Reads a servers answer in one pass over its JSON events, without building the server list as a
 * JSON document. ServersAnswerEvents builds the envelope as a document but puts null in place of
 * data.servers, and it sends that value's events to ServerListDecoder. ServerListDecoder turns
 * each element straight into a Server record. It keeps a state per field so that it can report the
 * first missing, null or unconvertible field in query order, with a path such as
 * servers/2/datacenter/city. Call read first, then parse, and then take, which hands the list
 * over.
 */
#include "api/ServersAnswerReader.h"

#include "common/Json.h"

#include <array>
#include <utility>

namespace hv {
namespace {

using Server = ServersQuery::Data::Server;
using gql::DecodingError;

// How a field of the query is read; `type` is its name in a failure, as the decoder prints it.
enum class FieldKind { Text, Float, JsonObject, Datacenter };
// Only Text fields read `text`; the two entries that keep the default are the data centre object
// and the float distance.
struct FieldSpec {
    std::string_view key;
    FieldKind kind;
    // Decides only whether a null fails: firstFailure reports an absent key as missing even when
    // this is false.
    bool required;
    const char* type;
    Server::Text text = Server::Text::TypeName; // where a text or `dns` goes
};
// Sizes both tables and FieldStates' arrays. Each table must fill all seven slots, because an
// unfilled slot has an empty key and would always be reported as missing.
constexpr std::size_t kFieldCount = 7;
using FieldSpecs = std::array<FieldSpec, kFieldCount>;

// In the query's order, which is the order failures are looked for in.
constexpr FieldSpecs kServerFields{{
    {"__typename", FieldKind::Text, true, "String!", Server::Text::TypeName},
    {"id", FieldKind::Text, true, "String!", Server::Text::Id},
    {"publicKey", FieldKind::Text, true, "String!", Server::Text::PublicKey},
    {"endpointIp", FieldKind::Text, true, "String!", Server::Text::EndpointIp},
    {"dns", FieldKind::JsonObject, true, "[String: Any?]", Server::Text::Dns},
    {"status", FieldKind::Text, true, "String!", Server::Text::Status},
    {"datacenter", FieldKind::Datacenter, false, "Object"},
}};
// state and distance are the nullable entries; distance goes into parts_.distance rather than into
// a text slot.
constexpr FieldSpecs kDatacenterFields{{
    {"__typename", FieldKind::Text, true, "String!", Server::Text::DatacenterTypeName},
    {"name", FieldKind::Text, true, "String!", Server::Text::DatacenterName},
    {"country", FieldKind::Text, true, "String!", Server::Text::Country},
    {"countryName", FieldKind::Text, true, "String!", Server::Text::CountryName},
    {"state", FieldKind::Text, false, "String", Server::Text::State},
    {"city", FieldKind::Text, true, "String!", Server::Text::City},
    {"distance", FieldKind::Float, false, "Float"},
}};
// Marks a key that is in neither table: its scalar value is ignored, and a container under it is
// followed without being built.
constexpr int kUnknownField = -1;

// A linear scan whose result also indexes FieldStates; for example, "dns" in kServerFields gives
// 4.
int fieldIndex(const FieldSpecs& specs, std::string_view key) {
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].key == key)
            return static_cast<int>(i);
    return kUnknownField;
}

// Keeps the offending value for the failure message, which may be a whole captured container.
DecodingError couldNotConvert(const char* type, nlohmann::json value) {
    DecodingError e;
    e.kind = DecodingError::Kind::CouldNotConvert;
    e.expectedType = type;
    e.value = std::move(value);
    return e;
}

DecodingError nullValue() {
    DecodingError e;
    e.kind = DecodingError::Kind::NullValue;
    return e;
}

// What one object's selected keys held so far; the last of two equal keys counts.
class FieldStates {
public:
    // Must run at each new object; otherwise states left from the previous server would hide a
    // missing key.
    void reset() {
        states_.fill(State::Absent);
        failures_.fill(std::nullopt);
    }
    // A repeated key overwrites the earlier state: a Failed field that is then given a good value
    // becomes Set, and its stored failure is no longer read.
    void set(int field) { states_[field] = State::Set; }
    void setNull(int field) { states_[field] = State::Null; }
    void fail(int field, DecodingError error) {
        states_[field] = State::Failed;
        failures_[field] = std::move(error);
    }
    // The failure met first in the query's order, its path starting at the object.
    std::optional<DecodingError> firstFailure(const FieldSpecs& specs) const {
        // Example: a server with a null id and no status reports the id, because id comes before
        // status in the table, and its path starts as [id].
        for (std::size_t i = 0; i < specs.size(); ++i) {
            std::optional<DecodingError> error;
            if (states_[i] == State::Absent) {
                error.emplace();
                error->kind = DecodingError::Kind::MissingValue;
            } else if (states_[i] == State::Null && specs[i].required)
                error = nullValue();
            else if (states_[i] == State::Failed)
                error = failures_[i];
            if (error) {
                // Each level puts its own key first. A data centre's [city] becomes [datacenter,
                // city] at the server level, and fail() then makes it [servers, 2, datacenter,
                // city].
                error->path.insert(error->path.begin(), std::string(specs[i].key));
                return error;
            }
        }
        return std::nullopt;
    }

private:
    enum class State { Absent, Null, Set, Failed };
    // Starts as Absent, the first enumerator, even before reset() runs.
    std::array<State, kFieldCount> states_{};
    std::array<std::optional<DecodingError>, kFieldCount> failures_;
};

// A value as an event gave it: texts by reference into the lexer's buffer (copied when kept: a text
// taken from it keeps the buffer's capacity), other scalars as JSON.
struct Incoming {
    enum class Kind { Null, Text, Integer, Float, Boolean, Object, Array };
    Kind kind;
    // Valid only during the event call that made it; textOf copies the text before that call
    // returns.
    const std::string* text = nullptr;
    nlohmann::json scalar = nullptr;

    bool container() const { return kind == Kind::Object || kind == Kind::Array; }
    // Copies the text into JSON only when a failure needs the value.
    nlohmann::json json() const { return kind == Kind::Text ? nlohmann::json(*text) : scalar; }
};

// The events of the value of "data"."servers", into records. After the first failure the rest of
// the value is only followed to its end.
class ServerListDecoder final : public JsonEventSink {
public:
    // The envelope calls this for every root data key and every servers key in data, so a repeated
    // key starts the list again from nothing.
    void start() {
        stage_ = Stage::Value;
        servers_.reset();
        failure_.reset();
        passing_ = false;
        capture_.reset();
        index_ = 0;
    }
    // After each forwarded event the envelope checks this to see whether the servers value has
    // ended.
    bool done() const { return stage_ == Stage::Done; }
    std::optional<std::vector<Server>>& servers() { return servers_; }
    std::optional<DecodingError>& failure() { return failure_; }

    // While passing, a scalar matters only if the container around it is being captured.
    bool null() override {
        return passing_ ? passScalar([](JsonEventSink& s) { return s.null(); })
                        : take({Incoming::Kind::Null});
    }
    bool boolean(bool v) override {
        return passing_ ? passScalar([v](JsonEventSink& s) { return s.boolean(v); })
                        : take({Incoming::Kind::Boolean, nullptr, v});
    }
    bool integer(std::int64_t v) override {
        return passing_ ? passScalar([v](JsonEventSink& s) { return s.integer(v); })
                        : take({Incoming::Kind::Integer, nullptr, v});
    }
    // An unsigned value is treated as an integer too, so it can still be staged as its digits for
    // a text field.
    bool unsignedInteger(std::uint64_t v) override {
        return passing_ ? passScalar([v](JsonEventSink& s) { return s.unsignedInteger(v); })
                        : take({Incoming::Kind::Integer, nullptr, v});
    }
    bool floating(double v) override {
        return passing_ ? passScalar([v](JsonEventSink& s) { return s.floating(v); })
                        : take({Incoming::Kind::Float, nullptr, v});
    }
    bool string(std::string& v) override {
        return passing_ ? passScalar([&v](JsonEventSink& s) { return s.string(v); })
                        : take({Incoming::Kind::Text, &v});
    }
    // A key only picks the slot for the next value. Outside passing, keys arrive only in a server
    // or a data centre, because every other object is passed.
    bool key(std::string& k) override {
        if (passing_)
            return passScalar([&k](JsonEventSink& s) { return s.key(k); });
        if (stage_ == Stage::Server)
            serverField_ = fieldIndex(kServerFields, k);
        else
            datacenterField_ = fieldIndex(kDatacenterFields, k);
        return true;
    }
    // While passing, an object only deepens the count and is built only when it is being captured.
    bool startObject() override {
        if (!passing_)
            return take({Incoming::Kind::Object});
        ++passDepth_;
        return !capturing_ || capture_.startObject();
    }
    bool startArray() override {
        if (!passing_)
            return take({Incoming::Kind::Array});
        ++passDepth_;
        return !capturing_ || capture_.startArray();
    }
    // Outside passing, an object can only end a data centre or a server, because every other
    // object has been passed.
    bool endObject() override {
        if (passing_)
            return passEnd([](JsonEventSink& s) { return s.endObject(); });
        if (stage_ == Stage::Datacenter)
            finishDatacenter();
        else
            finishServer();
        return true;
    }
    // Outside passing, the only open array is the list itself, because arrays elsewhere are
    // passed.
    bool endArray() override {
        if (passing_)
            return passEnd([](JsonEventSink& s) { return s.endArray(); });
        stage_ = Stage::Done; // the list's end
        return true;
    }

private:
    // Where the next value goes: the list itself, an element, a server's field, its data centre's.
    enum class Stage { Value, List, Server, Datacenter, Done };

    template <typename Event> bool passScalar(Event event) { return !capturing_ || event(capture_); }
    // passDepth_ counts the containers open while passing; when it reaches zero the container has
    // closed, and then either the list is finished or the built value is handed to captured().
    template <typename Event> bool passEnd(Event event) {
        if (capturing_ && !event(capture_))
            return false;
        if (--passDepth_ > 0)
            return true;
        passing_ = false;
        // After fail() the depth counted the list itself, so reaching zero here means the list's
        // closing bracket.
        if (skippingToEnd_)
            stage_ = Stage::Done;
        else if (capturing_) {
            nlohmann::json value = std::move(capture_.value());
            capture_.reset();
            captured(std::move(value));
        }
        return true;
    }
    // Follows a container to its end, building it when `capture` (its value is then captured()).
    bool pass(const Incoming& in, bool capture) {
        passing_ = true;
        capturing_ = capture;
        skippingToEnd_ = false;
        passDepth_ = 1;
        if (!capture)
            return true;
        return in.kind == Incoming::Kind::Object ? capture_.startObject() : capture_.startArray();
    }

    // Once the stage is Done, any remaining events are ignored.
    bool take(const Incoming& in) {
        switch (stage_) {
        case Stage::Value:
            return listValue(in);
        case Stage::List:
            return element(in);
        case Stage::Server:
            return serverValue(in);
        case Stage::Datacenter:
            return datacenterValue(in);
        case Stage::Done:
            break;
        }
        return true;
    }

    // A null list is accepted: servers_ stays empty and no failure is set, so take() hands on no
    // list.
    bool listValue(const Incoming& in) {
        if (in.kind == Incoming::Kind::Array) {
            // An empty array still yields an empty list, not std::nullopt.
            servers_.emplace();
            stage_ = Stage::List;
            return true;
        }
        if (in.kind == Incoming::Kind::Object)
            return pass(in, true);
        if (in.kind != Incoming::Kind::Null)
            fail(couldNotConvert("[Object!]", in.json()));
        stage_ = Stage::Done;
        return true;
    }

    // An element that is an array is built only so that the failure can show it; a null element
    // fails as null and a scalar as unconvertible.
    bool element(const Incoming& in) {
        if (in.kind == Incoming::Kind::Object) {
            // Only the flags and states are reset. Texts staged for the previous server can stay,
            // because every text key must be present and a null state is marked by hasState.
            parts_.hasDns = false;
            parts_.hasDatacenter = false;
            serverStates_.reset();
            serverField_ = kUnknownField;
            stage_ = Stage::Server;
            return true;
        }
        if (in.kind == Incoming::Kind::Array)
            return pass(in, true);
        fail(in.kind == Incoming::Kind::Null ? nullValue() : couldNotConvert("Object!", in.json()));
        return true;
    }

    bool serverValue(const Incoming& in) {
        // The value of an unknown key is skipped: a scalar is dropped, and a container is followed
        // to its end without being built.
        if (serverField_ == kUnknownField)
            return !in.container() || pass(in, false);
        const FieldSpec& spec = kServerFields[serverField_];
        // A data centre object switches the stage, and its flags and states start again for this
        // server.
        if (spec.kind == FieldKind::Datacenter && in.kind == Incoming::Kind::Object) {
            parts_.hasState = false;
            parts_.distance.reset();
            datacenterStates_.reset();
            datacenterField_ = kUnknownField;
            stage_ = Stage::Datacenter;
            return true;
        }
        if (in.container()) // a `dns` object, or a value to show in the failure
            return pass(in, true);
        // A null is recorded as such, and firstFailure decides later whether the field allows it;
        // datacenter and dns also clear their flags.
        if (in.kind == Incoming::Kind::Null) {
            serverStates_.setNull(serverField_);
            if (spec.kind == FieldKind::Datacenter)
                parts_.hasDatacenter = false;
            else if (spec.kind == FieldKind::JsonObject)
                parts_.hasDns = false;
            return true;
        }
        // A scalar given to the datacenter or dns field fails with that field's type; for example,
        // dns: 5 gives [String: Any?].
        if (spec.kind != FieldKind::Text) {
            serverStates_.fail(serverField_, couldNotConvert(spec.type, in.json()));
            return true;
        }
        if (textOf(in, spec))
            serverStates_.set(serverField_);
        return true;
    }

    bool datacenterValue(const Incoming& in) {
        if (datacenterField_ == kUnknownField)
            return !in.container() || pass(in, false);
        const FieldSpec& spec = kDatacenterFields[datacenterField_];
        // A container given to any data centre field is built only so that the failure can show
        // it.
        if (in.container())
            return pass(in, true);
        if (in.kind == Incoming::Kind::Null) {
            datacenterStates_.setNull(datacenterField_);
            if (spec.kind == FieldKind::Float)
                parts_.distance.reset();
            else if (spec.text == Server::Text::State)
                parts_.hasState = false;
            return true;
        }
        // An integer is accepted for distance; for example, 12 is stored as 12.0.
        if (spec.kind == FieldKind::Float) {
            if (in.kind == Incoming::Kind::Float || in.kind == Incoming::Kind::Integer) {
                parts_.distance = in.scalar.get<double>();
                datacenterStates_.set(datacenterField_);
            } else
                datacenterStates_.fail(datacenterField_, couldNotConvert(spec.type, in.json()));
            return true;
        }
        // Only state needs a flag, because it is the one nullable text.
        if (textOf(in, spec)) {
            datacenterStates_.set(datacenterField_);
            if (spec.text == Server::Text::State)
                parts_.hasState = true;
        }
        return true;
    }

    // Stages a text field's value: a text, or an integer as its digits. Anything else fails the
    // field of the current object. The stage's texts keep their buffers from server to server.
    bool textOf(const Incoming& in, const FieldSpec& spec) {
        std::string& staged = texts_[static_cast<std::size_t>(spec.text)];
        if (in.kind == Incoming::Kind::Text) {
            staged.assign(*in.text);
            return true;
        }
        if (in.kind == Incoming::Kind::Integer) {
            // An integer becomes its decimal text; for example, an id of 42 stages "42".
            staged = in.scalar.dump();
            return true;
        }
        // Uses the states of the current stage, because textOf serves both server and data centre
        // fields.
        currentStates().fail(currentField(), couldNotConvert(spec.type, in.json()));
        return false;
    }

    // A container built because of where it came: the list's value or an element that is not an
    // object, a `dns` object, or a field given a container it does not take.
    void captured(nlohmann::json value) {
        switch (stage_) {
        case Stage::Value:
            fail(couldNotConvert("[Object!]", std::move(value)));
            stage_ = Stage::Done;
            return;
        case Stage::List:
            fail(couldNotConvert("Object!", std::move(value)));
            return;
        case Stage::Server: {
            const FieldSpec& spec = kServerFields[serverField_];
            // Json::fromJsonValue decides whether the built value fits dns; a field that gets no
            // value from it, or any other field given a container, fails with its type.
            auto dns = spec.kind == FieldKind::JsonObject ? Json::fromJsonValue(value) : std::nullopt;
            if (dns) {
                // The dns value is staged like the other texts, in the Dns slot.
                texts_[static_cast<std::size_t>(Server::Text::Dns)] = *dns->jsonVal();
                parts_.hasDns = true;
                serverStates_.set(serverField_);
            } else
                serverStates_.fail(serverField_, couldNotConvert(spec.type, std::move(value)));
            return;
        }
        case Stage::Datacenter:
            datacenterStates_.fail(datacenterField_, couldNotConvert(kDatacenterFields[datacenterField_].type,
                                                                     std::move(value)));
            return;
        case Stage::Done:
            return;
        }
    }

    FieldStates& currentStates() { return stage_ == Stage::Datacenter ? datacenterStates_ : serverStates_; }
    int currentField() const { return stage_ == Stage::Datacenter ? datacenterField_ : serverField_; }

    // Folds the data centre's first failure into the server's datacenter field, so that it
    // surfaces only when the server ends, in query order among the server's fields.
    void finishDatacenter() {
        stage_ = Stage::Server;
        serverField_ = fieldIndex(kServerFields, "datacenter");
        if (auto error = datacenterStates_.firstFailure(kDatacenterFields))
            return serverStates_.fail(serverField_, std::move(*error));
        parts_.hasDatacenter = true;
        serverStates_.set(serverField_);
    }

    // A failing server ends the list. index_ counts the stored servers, so at the first failure it
    // equals the failing element's position.
    void finishServer() {
        stage_ = Stage::List;
        if (auto error = serverStates_.firstFailure(kServerFields))
            return fail(std::move(*error));
        for (std::size_t i = 0; i < texts_.size(); ++i)
            parts_.texts[i] = texts_[i];
        // parts_ is reused for the next server, so each stored record copies it here.
        servers_->emplace_back(parts_);
        ++index_;
    }

    // The list's first failure, at the element being read; the rest of the list is passed over.
    void fail(DecodingError error) {
        // For example, a missing id in the third element gives [servers, 2, id]; a bad list value
        // has no index and gives only [servers].
        error.path.insert(error.path.begin(), "servers");
        if (stage_ != Stage::Value)
            error.path.insert(error.path.begin() + 1, std::to_string(index_));
        failure_ = std::move(error);
        // A failure drops every server read so far, so there is no partial result.
        servers_.reset();
        if (stage_ == Stage::Value)
            return;
        passing_ = true;
        capturing_ = false;
        skippingToEnd_ = true;
        passDepth_ = 1; // the list itself
    }

    // Stays Done until start() runs.
    Stage stage_ = Stage::Done;
    std::optional<std::vector<Server>> servers_;
    std::optional<DecodingError> failure_;
    std::size_t index_ = 0;

    // The server being read; its texts staged in `texts_`.
    Server::Parts parts_;
    std::array<std::string, Server::kTextCount> texts_;
    FieldStates serverStates_;
    int serverField_ = kUnknownField;
    FieldStates datacenterStates_;
    int datacenterField_ = kUnknownField;

    bool passing_ = false;
    bool capturing_ = false;
    bool skippingToEnd_ = false;
    std::size_t passDepth_ = 0;
    JsonValueBuilder capture_;
};

// The answer's events: the envelope into a document, with null in place of "data"."servers", whose
// value goes to the list's decoder. Of two "data" or two "servers" keys the last counts, as in a
// document.
class ServersAnswerEvents final : public JsonEventSink {
public:
    // Cleared by each new root data key, so only the last data object decides whether servers was
    // seen.
    bool serversSeen = false;
    ServerListDecoder list;
    JsonValueBuilder envelope;

    bool null() override {
        return inList_ ? toList([](JsonEventSink& s) { return s.null(); }) : scalar(envelope.null());
    }
    bool boolean(bool v) override {
        return inList_ ? toList([v](JsonEventSink& s) { return s.boolean(v); }) : scalar(envelope.boolean(v));
    }
    bool integer(std::int64_t v) override {
        return inList_ ? toList([v](JsonEventSink& s) { return s.integer(v); }) : scalar(envelope.integer(v));
    }
    bool unsignedInteger(std::uint64_t v) override {
        return inList_ ? toList([v](JsonEventSink& s) { return s.unsignedInteger(v); })
                       : scalar(envelope.unsignedInteger(v));
    }
    bool floating(double v) override {
        return inList_ ? toList([v](JsonEventSink& s) { return s.floating(v); })
                       : scalar(envelope.floating(v));
    }
    bool string(std::string& v) override {
        return inList_ ? toList([&v](JsonEventSink& s) { return s.string(v); }) : scalar(envelope.string(v));
    }
    bool key(std::string& k) override {
        if (inList_)
            return toList([&k](JsonEventSink& s) { return s.key(k); });
        // At depth 1 the key belongs to the root object.
        if (depth_ == 1) {
            dataKey_ = k == "data";
            if (dataKey_) {
                serversSeen = false;
                list.start();
            }
        }
        // The envelope receives every key, including servers, so its document keeps the key.
        if (!envelope.key(k))
            return false;
        // Only a key at data's own level counts, so a servers key nested deeper in data stays in
        // the envelope.
        if (depth_ == 2 && inData_ && k == "servers") {
            serversSeen = true;
            list.start();
            inList_ = true;
            // Gives the envelope null as the value of servers; the value's real events go to the
            // list decoder.
            return envelope.null();
        }
        return true;
    }
    bool startObject() override {
        if (inList_)
            return toList([](JsonEventSink& s) { return s.startObject(); });
        return open(envelope.startObject(), true);
    }
    bool startArray() override {
        if (inList_)
            return toList([](JsonEventSink& s) { return s.startArray(); });
        return open(envelope.startArray(), false);
    }
    bool endObject() override {
        if (inList_)
            return toList([](JsonEventSink& s) { return s.endObject(); });
        // Closing an object at depth 2 returns to the root level, which leaves data's own level.
        if (--depth_ == 1)
            inData_ = false;
        return envelope.endObject();
    }
    bool endArray() override {
        if (inList_)
            return toList([](JsonEventSink& s) { return s.endArray(); });
        --depth_;
        return envelope.endArray();
    }

private:
    // Once the list reports that it is done, later events go back to the envelope; the event that
    // ended the list never reaches the envelope, which already holds null.
    template <typename Event> bool toList(Event event) {
        const bool ok = event(list);
        if (list.done())
            inList_ = false;
        return ok;
    }
    // A scalar value under a root key cancels a pending data key, so "data": 5 never opens data.
    bool scalar(bool ok) {
        if (depth_ == 1)
            dataKey_ = false;
        return ok;
    }
    // Only an object given as the value of the root data key lets servers be looked for.
    bool open(bool ok, bool object) {
        if (depth_ == 1) {
            inData_ = dataKey_ && object;
            dataKey_ = false;
        }
        ++depth_;
        return ok;
    }

    std::size_t depth_ = 0; // the envelope's open containers
    bool dataKey_ = false;  // the root's "data" key was read, its value is next
    bool inData_ = false;   // in the root's "data" object, at its own level
    // True while events go to the list decoder, until it reports that it is done.
    bool inList_ = false;
};

// An empty set built once, so the parser checks the envelope without decoding any data field.
const gql::SelectionSet& nothingSelected() {
    static const gql::SelectionSet none;
    return none;
}

} // namespace

// Clears the earlier results first, so text that fails to parse leaves nothing from a previous
// answer.
std::optional<GraphQLAnswer> ServersAnswerReader::read(std::string_view text, std::string* error) {
    serversSeen_ = false;
    servers_.reset();
    failure_.reset();
    ServersAnswerEvents events;
    if (!readJsonEvents(text, events, error))
        return std::nullopt;
    // Results are stored only after the whole text has been read.
    serversSeen_ = events.serversSeen;
    servers_ = std::move(events.list.servers());
    failure_ = std::move(events.list.failure());
    return GraphQLAnswer{std::move(events.envelope.value())};
}

// An error from the envelope, or an answer with no data, is returned before any list failure is
// looked at.
std::variant<GraphQLResult, ApiError> ServersAnswerReader::parse(GraphQLAnswer answer) {
    // The envelope's checks; its "data" holds nothing selected but the list read already.
    auto result = parseGraphQLResult(std::move(answer), nothingSelected());
    const auto* checked = std::get_if<GraphQLResult>(&result);
    if (!checked || !checked->data)
        return result;
    // A data object without a servers key fails at path [servers], while a servers key with a null
    // value is accepted.
    if (!serversSeen_) {
        DecodingError missing;
        missing.path.push_back("servers");
        return ApiError::decoding(std::move(missing));
    }
    // The stored failure is moved out, so parse should run only once per read.
    if (failure_)
        return ApiError::decoding(std::move(*failure_));
    return result;
}

// std::exchange leaves servers_ empty, so a second call gives no list.
ServersQuery::Data ServersAnswerReader::take() {
    return ServersQuery::Data(std::exchange(servers_, std::nullopt));
}

} // namespace hv
