/*
 * Lets code written against the core's automation interfaces run on a Session in this process. The
 * factory turns a ProgID or moniker into a Session node and wraps it in a FakeDispatch; member
 * reads, writes, calls and enumeration then go to the Session with that node. FromCore translates
 * values on the way in and ToCore on the way out, wrapping nodes in new FakeDispatch objects. The
 * factory, wrappers and enumerators share ownership of one Session, so an object still held after
 * its FakeFirewall is gone has a Session to talk to, though a closed one.
 */
#include "tests/testbed/firewall/core_fake.h"

#include <sstream>

namespace zelvane::standin {
namespace {

class FakeDispatch;

Variant FromCore(const Value& value);
// Declared ahead because the classes below call both converters, while their definitions need
// FakeDispatch complete for dynamic_cast and make_shared.
Value ToCore(const std::shared_ptr<Session>& session, const Variant& value);

class FakeEnumerator final : public Enumerator {
 public:
  FakeEnumerator(std::shared_ptr<Session> session, NodePtr walk)
      : session_(std::move(session)), walk_(std::move(walk)) {}
  HResult Next(Value& item) override {
    Variant next;
    const HResult result = session_->Next(walk_, next);
    // Compared with kOk rather than tested with Succeeded: a success code other than kOk also
    // leaves item untouched and goes back to the caller as it is.
    if (result == kOk) item = ToCore(session_, next);
    return result;
  }

 private:
  std::shared_ptr<Session> session_;
  NodePtr walk_;
};

class FakeDispatch final : public Dispatch {
 public:
  FakeDispatch(std::shared_ptr<Session> session, NodePtr node) : session_(std::move(session)), node_(std::move(node)) {}
  const NodePtr& node() const { return node_; }

  HResult Get(TextView member, Value& result) override {
    Variant value;
    const HResult outcome = session_->Get(node_, member, value);
    // On failure result keeps what the caller had in it; Call follows the same rule.
    if (Succeeded(outcome)) result = ToCore(session_, value);
    return outcome;
  }
  HResult Put(TextView member, const Value& value) override { return session_->Put(node_, member, FromCore(value)); }
  HResult Call(TextView member, const std::vector<Value>& arguments, Value& result) override {
    std::vector<Variant> passed;
    for (const Value& argument : arguments) passed.push_back(FromCore(argument));
    Variant value;
    const HResult outcome = session_->Call(node_, member, passed, value);
    if (Succeeded(outcome)) result = ToCore(session_, value);
    return outcome;
  }
  HResult Enumerate(std::unique_ptr<Enumerator>& enumerator) override {
    Variant walk;
    const HResult outcome = session_->Get(node_, u"_NewEnum", walk);
    if (!Succeeded(outcome)) return outcome;
    // A successful _NewEnum must hold a NodePtr, as std::get throws on any other alternative.
    enumerator = std::make_unique<FakeEnumerator>(session_, std::get<NodePtr>(walk));
    return kOk;
  }

 private:
  std::shared_ptr<Session> session_;
  NodePtr node_;
};

Variant FromCore(const Value& value) {
  struct Visitor {
    Variant operator()(std::monostate) const { return std::monostate{}; }
    // A skipped optional argument travels as an ErrorCode, and ToCore maps that back to Omitted.
    Variant operator()(Omitted) const { return ErrorCode{}; }
    Variant operator()(const Text& text) const { return text; }
    Variant operator()(std::int16_t number) const { return number; }
    Variant operator()(std::int32_t number) const { return number; }
    Variant operator()(bool flag) const { return flag; }
    Variant operator()(const DispatchPtr& object) const {
      // Tested before the cast so that a null pointer is recorded as "null" and not as "foreign".
      if (!object) return Other{"DISPATCH", u"null", std::nullopt};
      // Someone else's object: the store cannot take it, but the log shows it.
      if (const auto* fake = dynamic_cast<const FakeDispatch*>(object.get())) return fake->node();
      return Other{"DISPATCH", u"foreign", std::nullopt};
    }
  };
  return std::visit(Visitor{}, value);
}

// Integer widths survive: an int16 5 comes out as int16 5, not int32. Not every value makes the
// round trip, since NullText becomes an empty Text and FromCore sends that back as Text. Reading
// the same node twice gives two different DispatchPtr values, so pointer equality does not show
// whether two objects are the same.
Value ToCore(const std::shared_ptr<Session>& session, const Variant& value) {
  if (const auto* text = std::get_if<Text>(&value)) return *text;
  if (std::holds_alternative<NullText>(value)) return Text();  // the core reads a null BSTR as empty
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  if (const auto* small = std::get_if<std::int16_t>(&value)) return *small;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* node = std::get_if<NodePtr>(&value)) {
    return DispatchPtr(std::make_shared<FakeDispatch>(session, *node));
  }
  if (std::holds_alternative<ErrorCode>(value)) return Omitted{};
  // The core has no array type: the Windows adapter gets an array that does
  // not convert to text (Interfaces, once set), succeeds, and hands on Omitted.
  if (std::holds_alternative<TextList>(value)) return Omitted{};
  // Empty values end up here, and so does an Other, whose type name and text are dropped.
  return std::monostate{};
}

}  // namespace

class FakeFirewall::Factory final : public ObjectFactory {
  class OneClass final : public ClassFactory {
   public:
    OneClass(Factory& factory, ClassId type) : factory_(factory), type_(std::move(type)) {}
    HResult CreateObject(DispatchPtr& object) override { return factory_.CreateObject(type_, object); }

   private:
    // A plain reference, so a class factory must not be used after the FakeFirewall that owns this
    // Factory is destroyed.
    Factory& factory_;
    ClassId type_;
  };

 public:
  Factory(std::shared_ptr<Session> session, bool absent) : session_(std::move(session)), absent_(absent) {}
  // Succeeds even when absent_ is set and leaves the ClassId as it was. CreateObject looks only at
  // progId, so the caller must have filled that in; absence first shows in the calls below.
  HResult FindClass(TextView, ClassId&) override { return kOk; }
  HResult CreateObject(const ClassId& type, DispatchPtr& object) override {
    if (absent_) return kClassNotAvailable;
    NodePtr node;
    const HResult result = session_->Create(type.progId, node);
    if (Succeeded(result)) object = std::make_shared<FakeDispatch>(session_, node);
    return result;
  }
  // Its objects come out as CreateObject makes them, logged as creations.
  HResult GetClassFactory(const ClassId& type, std::unique_ptr<ClassFactory>& factory) override {
    if (absent_) return kClassNotAvailable;
    factory = std::make_unique<OneClass>(*this, type);
    return kOk;
  }
  HResult Bind(TextView moniker, DispatchPtr& object) override {
    if (absent_) return kClassNotAvailable;
    NodePtr node;
    const HResult result = session_->Bind(moniker, node);
    if (Succeeded(result)) object = std::make_shared<FakeDispatch>(session_, node);
    return result;
  }

 private:
  std::shared_ptr<Session> session_;
  bool absent_;
};

// The session must be declared before the factory, because members are initialised in declaration
// order and the factory copies the pointer. The absent option goes to the factory alone, so
// model() and log() still reach a working Session.
FakeFirewall::FakeFirewall(Options options)
    : session_(std::make_shared<Session>(Session::Options{.statePath = options.statePath,
                                                          .refusals = options.refusals,
                                                          .invalid = options.invalid,
                                                          .callerMayChange = options.callerMayChange})),
      factory_(std::make_unique<Factory>(session_, options.absent)) {}

FakeFirewall::FakeFirewall() : FakeFirewall(Options()) {}

// Closed explicitly because dispatch objects still held by a test can keep the Session alive past
// this point, and its own destructor would then run later.
FakeFirewall::~FakeFirewall() { session_->Close(); }

ObjectFactory& FakeFirewall::factory() { return *factory_; }
Firewall& FakeFirewall::model() { return session_->firewall(); }
const std::vector<std::string>& FakeFirewall::log() const { return session_->log(); }

std::vector<LoggedCall> FakeFirewall::calls() const {
  std::vector<LoggedCall> calls;
  for (const std::string& line : session_->log()) {
    LoggedCall call;
    // Lines that do not parse are skipped, so positions here need not match log(): five lines with
    // one unparsed give four calls.
    if (ParseLogLine(line, call)) calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace zelvane::standin
