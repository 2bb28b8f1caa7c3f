// Which engine a run reads its reports with where there is a choice (the
// Windows build): the runtime, or the engine of files beside it when the
// runtime cannot be created or /ENGINE:NATIVE asks for it. Each run is
// compared whole with the run made on the engine it should have used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/provider.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

constexpr const char* kReadingNatively =
    "oskaran: the report runtime cannot be created: the report files are read natively\n";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class EngineChoiceTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    AddFiles({"Orders.rpt"});
    // The runtime finds an unplaced field where the native engine finds
    // none: the log tells which one read the report.
    model::Report& r = runtime.AddReport("Orders.rpt");
    r.recordSelectionFormula = "{T.placed} {T.missing}";
    r.areas.push_back(AreaWith({DatabaseFieldObject("F", "T", "placed")}));
    model::Report& n = engine.AddReport("Orders.rpt");
    n.recordSelectionFormula = "{T.placed}";
    n.areas.push_back(AreaWith({DatabaseFieldObject("F", "T", "placed")}));
  }

  TestEngine runtime;
};

TEST_F(EngineChoiceTest, EachChoiceReadsWithItsEngine) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool runtimeCreated;
    enum { kRuntime, kNative, kNone } reads;
  };
  const std::vector<Case> cases = {
      {"default, runtime there", {}, true, Case::kRuntime},
      {"default, runtime absent", {}, false, Case::kNative},
      {"runtime asked, runtime there", {"/ENGINE:RUNTIME"}, true, Case::kRuntime},
      {"runtime asked, runtime absent", {"/ENGINE:RUNTIME"}, false, Case::kNone},
      {"native asked, runtime there", {"/ENGINE:NATIVE"}, true, Case::kNative},
      {"native asked in any case", {"/engine:Native"}, false, Case::kNative},
  };
  // The two engines give two different logs.
  EXPECT_NE(BodyOf(Run({"/DIR:reports", "/OUT:out.log"}, &runtime).log),
            BodyOf(Run({"/DIR:reports", "/OUT:out.log"}, &engine).log));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (!c.runtimeCreated) runtime.FailCreation();
    engine::RuntimeOrNative both(runtime, engine);
    std::vector<std::string> arguments = {"/DIR:reports", "/OUT:out.log"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult chosen = Run(arguments, &both);

    // The same run on the engine it should have read with alone.
    TestEngine refused;
    refused.FailCreation();
    engine::Provider* alone = c.reads == Case::kRuntime ? static_cast<engine::Provider*>(&runtime)
                              : c.reads == Case::kNative ? static_cast<engine::Provider*>(&engine)
                                                         : &refused;
    const RunResult expected = Run(arguments, alone);
    EXPECT_EQ(chosen.status, expected.status);
    EXPECT_EQ(chosen.log, expected.log);
    EXPECT_EQ(chosen.console, expected.console);
    const bool fellBack = c.reads == Case::kNative && c.options.empty();
    EXPECT_EQ(Count(chosen.errors, kReadingNatively), fellBack ? 1u : 0u) << chosen.errors;
    EXPECT_EQ(Count(expected.errors, kReadingNatively), 0u);
    if (c.reads == Case::kNone) {
      EXPECT_NE(chosen.log.find("[SERROR] {pStartRDC: CreateDispatch}"), std::string::npos);
    }
  }
}

TEST_F(EngineChoiceTest, WithoutAnEngineBesideItTheProviderIsTheOnlyOne) {
  for (const char* option : {"/ENGINE:NATIVE", "/ENGINE:RUNTIME"}) {
    SCOPED_TRACE(option);
    const RunResult chosen = Run({"/DIR:reports", "/OUT:out.log", option}, &engine);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_EQ(BodyOf(chosen.log), BodyOf(Run({"/DIR:reports", "/OUT:out.log"}, &engine).log));
    EXPECT_EQ(Count(chosen.errors, kReadingNatively), 0u);
  }
  engine.FailCreation();
  const RunResult refused = Run({"/DIR:reports", "/OUT:out.log"}, &engine);
  EXPECT_NE(refused.log.find("[SERROR] {pStartRDC: CreateDispatch}"), std::string::npos);
  EXPECT_EQ(Count(refused.errors, kReadingNatively), 0u);
}

TEST_F(EngineChoiceTest, OnlyTheTwoValuesAreTaken) {
  for (const char* option : {"/ENGINE:", "/ENGINE", "/ENGINE:BOTH", "/ENGINE:NATIVE,RUNTIME", "/ENGINES:NATIVE",
                             "/ENGINE:NATIVEX"}) {
    SCOPED_TRACE(option);
    const RunResult r = Run({"/DIR:reports", "/OUT:out.log", option});
    EXPECT_EQ(r.status, 64);
    EXPECT_FALSE(r.logExists);
  }
}

}  // namespace
}  // namespace oskaran::testing
