/*
 * Checks that folder keys lead to paths below the executable's folder, through lookup by key,
 * through the named getters and through the shared instance. Most tests build their own CPathMgr
 * from a fixed folder text, so the expected paths do not depend on where the test program lies.
 * The last test uses the process-wide instance from several threads and compares it with the real
 * executable folder.
 */
#include "utilities/path_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "utilities/windows_helpers.h"

namespace {

using Qarnel::Utilities::CPathMgr;

// Ends in "/", because the key's folder is appended without a separator.
const std::wstring kExe = L"/opt/Apps/Tool/";

TEST(PathMgrTest, MapsEachKeyBelowTheExecutablesFolder) {
  const CPathMgr mgr(kExe);
  struct Case {
    const wchar_t* key;
    const wchar_t* folder;  // below the executable's folder
  };
  // Key and folder name may differ, as "Res" leads to "Icons/", and the template libraries lie one
  // level down in "模板管理/". "Backup" has no final slash, so with "a.xml" it gives
  // "/opt/Apps/Tool/Backupa.xml".
  const Case kCases[] = {
      {L"App", L""},
      {L"Res", L"Icons/"},
      {L"System", L"System/"},
      {L"fbx", L"fbx/"},
      {L"media", L"media/"},
      {L"Report", L"Report/"},
      {L"用户工程", L"用户工程/"},
      {L"DrawScript", L"DrawScript/"},
      {L"CalcScript", L"CalcScript/"},
      {L"模板管理", L"模板管理/"},
      {L"图形抽筋构件模板库", L"模板管理/图形抽筋构件模板库/"},
      {L"土建算量做法模板库", L"模板管理/土建算量做法模板库/"},
      {L"装修算量做法模板库", L"模板管理/装修算量做法模板库/"},
      {L"Backup", L"Backup"},
      {L"自定义模板库", L"模板管理/自定义模板库/"},
      {L"TempDir", L"TempDir/"},
  };
  for (const auto& c : kCases) {
    const std::wstring expected = kExe + c.folder;
    EXPECT_EQ(mgr.GetPath(c.key, L""), expected) << c.key;
    EXPECT_EQ(mgr.GetPath(c.key, L"a.xml"), expected + L"a.xml") << c.key;
    const std::wstring* found = mgr.FindPath(c.key);
    ASSERT_NE(found, nullptr) << c.key;
    EXPECT_EQ(*found, expected) << c.key;
    // Asking twice must give the same address, not a fresh copy.
    EXPECT_EQ(found, mgr.FindPath(c.key)) << "a pointer into the map";
  }
  // Keys match exactly: case and a trailing blank count, and "Icons" is the folder of a key but no
  // key itself.
  const wchar_t* kNotKeys[] = {L"system",    L"Root",  L"Meida2", L"DataLib",
                               L"Component", L"Icons", L"",       L"App "};
  for (const wchar_t* key : kNotKeys) {
    // For an unknown key the file name is dropped too, so the answer is empty and not "x".
    EXPECT_EQ(mgr.GetPath(key, L"x"), L"") << key;
    EXPECT_EQ(mgr.FindPath(key), nullptr) << key;
  }
}

TEST(PathMgrTest, GettersAnswerTheirKeysFolders) {
  const CPathMgr mgr(kExe);
  const std::wstring s = L"Setting.xml";
  struct Case {
    std::wstring got;
    const wchar_t* key;
  };
  const Case kCases[] = {
      {mgr.GetAppPath(s), L"App"},
      {mgr.GetResPath(s), L"Res"},
      {mgr.GetSystemPath(s), L"System"},
      {mgr.GetFbxPath(s), L"fbx"},
      {mgr.GetMediaPath(s), L"media"},
      {mgr.GetMediaPath2(s), L"media"},
      {mgr.GetReportPath(s), L"Report"},
      {mgr.GetUserProjectPath(s), L"用户工程"},
      {mgr.GetDrawScriptPath(s), L"DrawScript"},
      {mgr.GetCalcScriptPath(s), L"CalcScript"},
      {mgr.GetTemplateManagePath(s), L"模板管理"},
      {mgr.GetDecorationTemplatePath(s), L"装修算量做法模板库"},
      {mgr.GetCivilTemplatePath(s), L"土建算量做法模板库"},
      {mgr.GetRebarTemplatePath(s), L"图形抽筋构件模板库"},
      {mgr.GetCustomTemplatePath(s), L"自定义模板库"},
      {mgr.GetTempDirPath(s), L"TempDir"},
  };
  // The getters are compared with GetPath, whose folders the test above fixes; both media getters
  // share one key.
  for (const auto& c : kCases) EXPECT_EQ(c.got, mgr.GetPath(c.key, s)) << c.key;
  EXPECT_EQ(mgr.GetSystemPath(L"Setting.xml"), L"/opt/Apps/Tool/System/Setting.xml");
  // Parts are joined as they stand, so a leading slash in the name gives a double one.
  EXPECT_EQ(mgr.GetSystemPath(L"/x"), L"/opt/Apps/Tool/System//x");
  EXPECT_EQ(mgr.GetBackupPath(), L"/opt/Apps/Tool/Backup");
  EXPECT_EQ(mgr.GetResPath(L""), L"/opt/Apps/Tool/Icons/");
  // The form with two arguments appends both in order and adds no slash between them.
  EXPECT_EQ(mgr.GetAppPath(L"a/", L"b.txt"), L"/opt/Apps/Tool/a/b.txt");
}

TEST(PathMgrTest, AnEmptyExecutableFolderGivesRelativeFolders) {
  const CPathMgr mgr(L"");
  // With nothing in front, the results are relative paths and get no leading slash.
  EXPECT_EQ(mgr.GetAppPath(L"x"), L"x");
  EXPECT_EQ(mgr.GetSystemPath(L""), L"System/");
}

TEST(PathMgrTest, TheInstanceIsBuiltOnceAndReadFromManyThreads) {
  const std::wstring exe_folder = Qarnel::Utilities::GetExeFolder().GetString();
  constexpr int kThreads = 8;
  // Both vectors have their full size before the threads start and each thread writes just its own
  // slot, so no lock is needed.
  std::vector<CPathMgr*> instances(kThreads, nullptr);
  std::vector<std::wstring> systems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes t while the threads run.
    threads.emplace_back([t, &instances, &systems] {
      CPathMgr* mgr = CPathMgr::GetInstance();
      instances[static_cast<std::size_t>(t)] = mgr;
      std::wstring last;
      for (int i = 0; i < 200; ++i) {
        // Three lookups are joined into one text, so a wrong answer from any of them in the last
        // round shows in the comparison below.
        last = mgr->GetSystemPath(L"Setting.xml") + *mgr->FindPath(L"Backup") +
               mgr->GetCustomTemplatePath(L"");
      }
      systems[static_cast<std::size_t>(t)] = last;
    });
  }
  // The slots may be read only after all threads have been joined.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(instances[static_cast<std::size_t>(t)], CPathMgr::GetInstance());
    EXPECT_EQ(systems[static_cast<std::size_t>(t)], systems[0]);
  }
  EXPECT_EQ(CPathMgr::GetInstance()->GetAppPath(L""), exe_folder);
  // Each of the three joined paths starts with the executable's folder, so it appears three times.
  EXPECT_EQ(systems[0], exe_folder + L"System/Setting.xml" + exe_folder + L"Backup" + exe_folder +
                            L"模板管理/自定义模板库/");
}

}  // namespace
