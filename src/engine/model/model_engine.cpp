/*
 * Wraps a report model in view objects that answer calls by member id. The application view loads
 * a report and puts it in a document; the views made from it, directly or through other views,
 * share that document and point straight into its model. The model must therefore stay unchanged
 * while a view lives, and most texts can be answered without a copy. An id that a view does not
 * serve, or that does not fit the kind of its item, throws. Some constructors also fill in ready
 * answers, such as names, condition bits and the slots of a collection.
 */
#include "engine/model/model_engine.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/dispids.h"

namespace oskaran::model {

using engine::Arg;
using engine::CallKind;
using engine::DispId;
using engine::Error;
using engine::ErrorKind;
using engine::Handle;
using engine::Value;
namespace dispid = engine::dispid;

namespace {

// Kind answers a report object's or a field's kind as its number.
template <class Kind>
Value KindValue(Kind kind) {
  return Value::OfInteger(static_cast<std::int32_t>(kind));
}

// An opened report file: the main report and its subreports by name, the
// first of each name, so that a file whose many subreport objects name
// subreports costs one lookup per object.
struct OpenedReport {
  explicit OpenedReport(std::shared_ptr<const Report> report) : main(std::move(report)) {
    for (const Report& sub : main->subreports) subreports.emplace(sub.name, &sub);
  }
  // Keeps alive what the map points into: its keys view the subreports' names and its values are
  // their addresses.
  std::shared_ptr<const Report> main;
  std::unordered_map<std::string_view, const Report*> subreports;
};

using Document = std::shared_ptr<const OpenedReport>;

using View = engine::Object;

// The ready answers of an area, a section or a report object: its name and
// which condition codes have a formula.
void SetItemAnswers(engine::ReadyAnswers& ready, const std::string& name, const Conditions& conditions,
                    DispId conditionOperation) {
  // The copy below takes exactly four words of 64 bits; with a larger kBits it would leave codes
  // out.
  static_assert(Conditions::kBits == 256, "ReadyAnswers covers codes 0 to 255");
  ready.hasName = true;
  ready.name = name;
  ready.hasConditionCodes = true;
  ready.conditionOperation = conditionOperation;
  // Code 70, for example, is bit 6 of word 1. Codes outside 0 to 255 have no bit here and are
  // found only by asking through Invoke.
  std::copy_n(conditions.CodeBits(), 4, ready.conditionCodes);
}

// The new object starts with one reference, which Adopt takes over without adding another.
template <class T, class... A>
Value Make(A&&... args) {
  return Value::OfObject(Handle::Adopt(new T(std::forward<A>(args)...)));
}

// Never returns, so the Invoke methods can end with it: a case that does not apply breaks out of
// its switch and lands here.
[[noreturn]] void Unknown(DispId id) {
  throw Error(ErrorKind::kOperationFailed, "the object has no member " + std::to_string(id));
}

// Reads the first argument only and ignores the rest; a missing argument or a text throws.
std::int32_t IntArg(std::span<const Arg> args) {
  if (args.empty() || args[0].type == Arg::Type::Text)
    throw Error(ErrorKind::kOperationFailed, "missing integer argument");
  return args[0].number;
}

// No formula of the type is the usual answer: it costs no allocation.
Value ConditionOf(const Conditions& conditions, std::span<const Arg> args) {
  const std::string* text = conditions.find(static_cast<std::int16_t>(IntArg(args)));
  // An absent formula and one with an empty text give the same answer; for codes 0 to 255 the
  // condition bits still tell them apart.
  return text ? Value::OfTextView(*text) : Value::OfTextView({});
}

// Matches the exact name and gives null when there is none, which ReportObjectView::Subreport
// turns into an error.
const Report* FindSubreport(const OpenedReport& opened, const std::string& name) {
  const auto it = opened.subreports.find(name);
  return it == opened.subreports.end() ? nullptr : it->second;
}

class ReportView;

// Serves the field of a field object as well as the main report's field of a subreport link; f_
// points into the model that doc_ holds.
class FieldDefinitionView : public View {
 public:
  FieldDefinitionView(Document doc, const FieldDefinition* f) : doc_(std::move(doc)), f_(f) {}
  Value Invoke(DispId id, CallKind, std::span<const Arg>) override {
    switch (id) {
      case dispid::kName: return Value::OfTextView(f_->name);
      case dispid::kKind: return KindValue(f_->kind);
      case dispid::kTableName:
        // For another kind this fails as an unknown member instead of answering with an empty
        // name.
        if (f_->kind != engine::FieldKind::kDatabase) break;
        return Value::OfTextView(f_->tableName);
      case dispid::kFieldName:
        if (f_->kind != engine::FieldKind::kDatabase) break;
        return Value::OfTextView(f_->fieldName);
    }
    Unknown(id);
  }

 private:
  Document doc_;
  const FieldDefinition* f_;
};

class LinkView : public View {
 public:
  LinkView(Document doc, const SubreportLink* l) : doc_(std::move(doc)), l_(l) {}
  Value Invoke(DispId id, CallKind, std::span<const Arg>) override {
    if (id == dispid::kMainReportField) return Make<FieldDefinitionView>(doc_, &l_->mainReportField);
    Unknown(id);
  }

 private:
  Document doc_;
  const SubreportLink* l_;
};

class FormulaFieldView : public View {
 public:
  FormulaFieldView(Document doc, const FormulaField* f) : doc_(std::move(doc)), f_(f) {}
  Value Invoke(DispId id, CallKind, std::span<const Arg>) override {
    switch (id) {
      case dispid::kFormulaName: return Value::OfTextView(f_->name);
      case dispid::kText: return Value::OfTextView(f_->text);
      // The string is made here and ends with the call, so it goes through OfText, not OfTextView
      // as the model's own texts do. A formula named Net gives {@Net}.
      case dispid::kName: return Value::OfText("{@" + f_->name + "}");
      case dispid::kKind: return KindValue(engine::FieldKind::kFormula);
    }
    Unknown(id);
  }

 private:
  Document doc_;
  const FormulaField* f_;
};

// Answers with the kind stored in the model, whereas formulas and running totals have theirs fixed
// by their view.
class GroupNameFieldView : public View {
 public:
  GroupNameFieldView(Document doc, const GroupNameField* g) : doc_(std::move(doc)), g_(g) {}
  Value Invoke(DispId id, CallKind, std::span<const Arg>) override {
    switch (id) {
      case dispid::kKind: return KindValue(g_->kind);
      case dispid::kName: return Value::OfTextView(g_->name);
      case dispid::kGroupLabel: return Value::OfTextView(g_->groupLabel);
      case dispid::kGroupFormula: return Value::OfTextView(g_->groupFormula);
    }
    Unknown(id);
  }

 private:
  Document doc_;
  const GroupNameField* g_;
};

class RunningTotalView : public View {
 public:
  RunningTotalView(Document doc, const RunningTotal* t) : doc_(std::move(doc)), t_(t) {}
  Value Invoke(DispId id, CallKind, std::span<const Arg>) override {
    switch (id) {
      case dispid::kTotalName: return Value::OfTextView(t_->name);
      case dispid::kFirstTotalFormula: return Value::OfTextView(t_->firstFormula);
      case dispid::kSecondTotalFormula: return Value::OfTextView(t_->secondFormula);
      // Built for the call as a formula's name is, with # as the mark: Net gives {#Net}.
      case dispid::kName: return Value::OfText("{#" + t_->name + "}");
      case dispid::kKind: return KindValue(engine::FieldKind::kRunningTotal);
    }
    Unknown(id);
  }

 private:
  Document doc_;
  const RunningTotal* t_;
};

// A collection over a vector of model items, each served by ItemView. An
// item is asked for again and again (the sweep takes it afresh for every
// condition type), so its view is made once and shared: views hold no
// state of their own.
template <class Item, class ItemView>
class CollectionView : public View {
 public:
  // views_ takes its size from items_ after the move, so items_ must stay declared before views_.
  // The slots start null and the vector is never resized, so they keep their addresses while
  // Invoke fills them.
  CollectionView(Document doc, std::vector<const Item*> items)
      : doc_(std::move(doc)), items_(std::move(items)), views_(items_.size(), nullptr) {
    SetReady().isCollection = true;
    SetReady().items = views_;
  }
  // Gives up the collection's own references only. A view that a caller still holds lives on, with
  // its own share of the document.
  ~CollectionView() override {
    for (View* view : views_)
      if (view) view->Release();
  }
  Value Invoke(DispId id, CallKind, std::span<const Arg> args) override {
    if (id == dispid::kCount) return Value::OfInteger(static_cast<std::int32_t>(items_.size()));
    if (id == dispid::kItem) {
      std::int32_t index = IntArg(args);
      // With three items, indexes 1 to 3 lead to slots 0 to 2, while 0 and 4 throw; an empty
      // collection refuses every index. The check must come before the subtraction below, which
      // would turn 0 into a huge slot number.
      if (index < 1 || static_cast<std::size_t>(index) > items_.size())
        throw Error(ErrorKind::kOperationFailed, "index " + std::to_string(index) + " is outside the collection");
      // A reference to the slot, so that the view made below is stored in the collection.
      View*& view = views_[static_cast<std::size_t>(index - 1)];
      if (!view) view = new ItemView(doc_, items_[static_cast<std::size_t>(index - 1)]);
      // The reference from new belongs to the slot, and Adopt adds none. After the first request
      // the count is 2, the slot's and the caller's; without this line the caller's release would
      // destroy a view the slot still points to.
      view->AddRef();  // the caller's
      return Value::OfObject(Handle::Adopt(view));
    }
    Unknown(id);
  }

 private:
  Document doc_;
  std::vector<const Item*> items_;
  std::vector<View*> views_;  // made on first request, one reference each
};

// Keeps the address of each item, so items must be a vector inside the document of doc, never a
// temporary.
template <class Item, class ItemView>
Value MakeCollection(const Document& doc, const std::vector<Item>& items) {
  std::vector<const Item*> pointers;
  pointers.reserve(items.size());
  for (const Item& item : items) pointers.push_back(&item);
  return Make<CollectionView<Item, ItemView>>(doc, std::move(pointers));
}

class ReportView : public View {
 public:
  ReportView(Document doc, const Report* r) : doc_(std::move(doc)), r_(r) {
    // Zero means not known, as for a subreport, whose model carries no byte count; the ready
    // answer is then left unset. A main report decoded from 2 MB gives 6 MB.
    if (const std::uint64_t held = HeldAtPeak(*r)) {
      SetReady().hasHeldBytes = true;
      SetReady().heldBytes = held;
    }
    // The address of the model's own shared pointer, valid as long as the document is held.
    if (r->whereUsed) SetReady().whereUsed = &r->whereUsed;
  }
  // Defined after AreaView, because it makes area and section views, while ReportObjectView needs
  // this class complete to open a subreport.
  Value Invoke(DispId id, CallKind, std::span<const Arg>) override;

 private:
  Document doc_;
  const Report* r_;
  // Made at the first request and handed out again: the checks walk a
  // report's sections and their objects several times, and would make
  // every view anew on each walk. The views hold the document, not this.
  Handle sections_;
};

class ReportObjectView : public View {
 public:
  ReportObjectView(Document doc, const ReportObject* o) : doc_(std::move(doc)), o_(o) {
    SetItemAnswers(SetReady(), o->name, o->conditions, dispid::kObjectConditionFormula);
  }
  Value Invoke(DispId id, CallKind, std::span<const Arg> args) override {
    // Field belongs to the two field kinds, and the subreport members to subreport objects; asked
    // of another kind, they fail as unknown members.
    const bool isField = o_->kind == engine::ObjectKind::kField || o_->kind == engine::ObjectKind::kBlobField;
    const bool isSubreport = o_->kind == engine::ObjectKind::kSubreport;
    switch (id) {
      case dispid::kName: return Value::OfTextView(o_->name);
      case dispid::kKind: return KindValue(o_->kind);
      case dispid::kObjectConditionFormula: return (ConditionOf(o_->conditions, args));
      case dispid::kField:
        if (!isField) break;
        if (!field_) field_ = Make<FieldDefinitionView>(doc_, &o_->field).TakeObject();
        return Value::OfObject(field_);
      case dispid::kSubreportName:
        if (!isSubreport) break;
        return Value::OfTextView(o_->subreportName);
      case dispid::kOpenSubreport:
        if (!isSubreport) break;
        // Each call makes a new report view, with its own kept Sections, over the same document;
        // nothing is loaded again.
        return Make<ReportView>(doc_, Subreport());
      case dispid::kLinks:
        if (!isSubreport) break;
        // Links are stored with the subreport they feed, not with this object, so the subreport is
        // looked up first and a missing one fails here too.
        return MakeCollection<SubreportLink, LinkView>(doc_, Subreport()->links);
    }
    Unknown(id);
  }

 private:
  // Searches the main report's subreports even when this object stands inside a subreport, since
  // doc_ is the whole opened file.
  const Report* Subreport() const {
    const Report* sub = FindSubreport(*doc_, o_->subreportName);
    if (!sub)
      throw Error(ErrorKind::kMissingSubreport, "the report holds no subreport named \"" + o_->subreportName + "\"");
    return sub;
  }

  Document doc_;
  const ReportObject* o_;
  Handle field_;  // made at the first request, as a report's sections
};

// Kept by its collection, which the report view keeps, and itself keeps its objects' collection,
// so a second walk from the same report view meets the same views. None of them refers back to its
// holder, so the references form no cycle.
class SectionView : public View {
 public:
  SectionView(Document doc, const Section* s) : doc_(std::move(doc)), s_(s) {
    SetItemAnswers(SetReady(), s->name, s->conditions, dispid::kSectionConditionFormula);
  }
  Value Invoke(DispId id, CallKind, std::span<const Arg> args) override {
    switch (id) {
      case dispid::kName: return Value::OfTextView(s_->name);
      case dispid::kSectionConditionFormula: return (ConditionOf(s_->conditions, args));
      case dispid::kReportObjects:
        if (!objects_) objects_ = MakeCollection<ReportObject, ReportObjectView>(doc_, s_->objects).TakeObject();
        return Value::OfObject(objects_);
    }
    Unknown(id);
  }

 private:
  Document doc_;
  const Section* s_;
  Handle objects_;  // made at the first request, see kSections
};

class AreaView : public View {
 public:
  AreaView(Document doc, const Area* a) : doc_(std::move(doc)), a_(a) {
    // Areas answer to the same condition member as sections do, from their own conditions.
    SetItemAnswers(SetReady(), a->name, a->conditions, dispid::kSectionConditionFormula);
  }
  Value Invoke(DispId id, CallKind, std::span<const Arg> args) override {
    switch (id) {
      case dispid::kName: return Value::OfTextView(a_->name);
      case dispid::kSectionConditionFormula: return (ConditionOf(a_->conditions, args));
    }
    Unknown(id);
  }

 private:
  Document doc_;
  const Area* a_;
};

Value ReportView::Invoke(DispId id, CallKind, std::span<const Arg>) {
  switch (id) {
    case dispid::kRecordSelectionFormula: return Value::OfTextView(r_->recordSelectionFormula);
    case dispid::kGroupSelectionFormula: return Value::OfTextView(r_->groupSelectionFormula);
    case dispid::kReadFrom:
      // A source that is not known, as in a subreport, gives an empty Value, not an error.
      switch (r_->source) {
        case ReadFrom::kReportFile: return Value::OfTextView("report file");
        case ReadFrom::kDump: return Value::OfTextView("dump");
        case ReadFrom::kUnknown: break;
      }
      return Value{};
    // This collection and the three after it are made anew on every request; a caller that walks
    // one repeatedly should hold on to it. Only Sections is kept.
    case dispid::kFormulaFields: return MakeCollection<FormulaField, FormulaFieldView>(doc_, r_->formulaFields);
    case dispid::kGroupNameFields:
      return MakeCollection<GroupNameField, GroupNameFieldView>(doc_, r_->groupNameFields);
    case dispid::kRunningTotalFields:
      return MakeCollection<RunningTotal, RunningTotalView>(doc_, r_->runningTotals);
    case dispid::kAreas: return MakeCollection<Area, AreaView>(doc_, r_->areas);
    case dispid::kSections: {
      if (!sections_) {
        // Sections lie in one vector per area, so their addresses are gathered into one list.
        // Areas with 2, 0 and 3 sections give items 1 to 5, and item 3 is the first section of the
        // third area.
        std::vector<const Section*> sections;
        for (const Area& area : r_->areas)
          for (const Section& section : area.sections) sections.push_back(&section);
        sections_ = Make<CollectionView<Section, SectionView>>(doc_, std::move(sections)).TakeObject();
      }
      return Value::OfObject(sections_);
    }
  }
  Unknown(id);
}

// Holds the loader and no report: every OpenReport calls the loader again, and the opened document
// lives until the last view on it is released.
class ApplicationView : public View {
 public:
  explicit ApplicationView(ReportLoader loader) : loader_(std::move(loader)) {}
  Value Invoke(DispId id, CallKind, std::span<const Arg> args) override {
    switch (id) {
      case dispid::kOpenReport: {
        if (args.empty() || args[0].type != Arg::Type::Text)
          throw Error(ErrorKind::kOperationFailed, "OpenReport needs a path");
        const std::string path(args[0].text);
        std::shared_ptr<const Report> main = loader_(path);
        // A loader may throw its own error, which passes through; a null result becomes an error
        // here, before main is dereferenced.
        if (!main) throw Error(ErrorKind::kIo, "cannot open " + path);
        // Taken before main is moved away. The move hands over ownership and leaves the report at
        // its address, so root stays valid inside doc.
        const Report* root = main.get();
        Document doc = std::make_shared<const OpenedReport>(std::move(main));
        return Make<ReportView>(std::move(doc), root);
      }
      case dispid::kCanClose: return Value::OfBoolean(true);
    }
    Unknown(id);
  }

 private:
  ReportLoader loader_;
};

}  // namespace

// The loader runs at each later OpenReport, so whatever it refers to must outlive the application
// object.
Handle CreateApplication(ReportLoader loader) { return Handle::Adopt(new ApplicationView(std::move(loader))); }

}  // namespace oskaran::model
