/*
 * Builds absolute paths below one base folder and hands them out by key. Both constructors pass
 * that folder to InitPaths, which composes the strings in m_paths without touching the disk. The
 * named getters pass a fixed key to GetPath, which looks the entry up and appends the caller's
 * text; the two-part GetAppPath goes through FindPath instead. Nothing here adds a separator to a
 * caller's text.
 */
#include "utilities/path_mgr.h"

#include <initializer_list>

#include "utilities/windows_helpers.h"

namespace Qarnel::Utilities {
namespace {

// The folder names of the layout. "Root", "Meida2", "DataLib" and "Component" are names of
// the layout that no key uses.
constexpr wchar_t kEmpty[] = L"";
constexpr wchar_t kSeparator[] = L"/";
constexpr wchar_t kApp[] = L"App";
// Serves only as a key: the entry it names points to the Icons folder.
constexpr wchar_t kRes[] = L"Res";
constexpr wchar_t kSystem[] = L"System";
constexpr wchar_t kIcons[] = L"Icons";
[[maybe_unused]] constexpr wchar_t kRoot[] = L"Root";
[[maybe_unused]] constexpr wchar_t kMedia2[] = L"Meida2";
[[maybe_unused]] constexpr wchar_t kDataLib[] = L"DataLib";
[[maybe_unused]] constexpr wchar_t kComponent[] = L"Component";
constexpr wchar_t kFbx[] = L"fbx";
constexpr wchar_t kMedia[] = L"media";
constexpr wchar_t kMediaSecond[] = L"media";
constexpr wchar_t kReport[] = L"Report";
constexpr wchar_t kUserProject[] = L"用户工程";
constexpr wchar_t kDrawScript[] = L"DrawScript";
constexpr wchar_t kCalcScript[] = L"CalcScript";
constexpr wchar_t kTemplateManage[] = L"模板管理";
constexpr wchar_t kRebarTemplate[] = L"图形抽筋构件模板库";
constexpr wchar_t kCivilTemplate[] = L"土建算量做法模板库";
constexpr wchar_t kDecorationTemplate[] = L"装修算量做法模板库";
constexpr wchar_t kBackup[] = L"Backup";
constexpr wchar_t kTempDir[] = L"TempDir";

}  // namespace

// The instance is built on the first call, and the language makes that initialization happen once
// even with concurrent callers. It has static storage, so callers must not delete the pointer.
CPathMgr* CPathMgr::GetInstance() {
  static CPathMgr instance;
  return &instance;
}

CPathMgr::CPathMgr() {
  const CString folder = GetExeFolder();
  // The explicit length makes the constructor copy exactly that many characters instead of
  // scanning for a terminator.
  InitPaths(std::wstring(folder.GetString(), static_cast<std::size_t>(folder.GetLength())));
}

CPathMgr::CPathMgr(const std::wstring& exe_folder) { InitPaths(exe_folder); }

CPathMgr::~CPathMgr() = default;

// No separator is put between exe_folder and the first name, so exe_folder must end with its own.
// With "C:/Q/", the report entry becomes "C:/Q/Report/".
void CPathMgr::InitPaths(const std::wstring& exe_folder) {
  // Each folder name is followed by the separator, except where `closed` is false.
  auto add = [&](const wchar_t* key, std::initializer_list<const wchar_t*> folders,
                 bool closed = true) {
    std::wstring value = exe_folder;
    std::size_t left = folders.size();
    for (const wchar_t* name : folders) {
      value += name;
      // `left` counts the names still to come, so inner names get a separator even when `closed`
      // is false. For two names it is 1 after the first and 0 after the second, where `closed`
      // decides.
      if (--left > 0 || closed) value += kSeparator;
    }
    m_paths.emplace(key, std::move(value));  // a key already present keeps its value
  };
  // With no folder names the loop is skipped, and the entry is exe_folder unchanged.
  add(kApp, {});
  add(kRes, {kIcons});
  add(kSystem, {kSystem});
  add(kFbx, {kFbx});
  add(kMedia, {kMedia});
  // This key has the same text as kMedia, so the entry above stays and GetMediaPath2 returns what
  // GetMediaPath does.
  add(kMediaSecond, {kMediaSecond});
  add(kReport, {kReport});
  add(kUserProject, {kUserProject});
  add(kDrawScript, {kDrawScript});
  add(kCalcScript, {kCalcScript});
  add(kTemplateManage, {kTemplateManage});
  add(kRebarTemplate, {kTemplateManage, kRebarTemplate});
  add(kCivilTemplate, {kTemplateManage, kCivilTemplate});
  add(kDecorationTemplate, {kTemplateManage, kDecorationTemplate});
  // Left open because GetBackupPath takes no text to append; its result ends in "Backup".
  add(kBackup, {kBackup}, /*closed=*/false);
  add(L"自定义模板库", {kTemplateManage, L"自定义模板库"});
  add(kTempDir, {kTempDir});
}

// An unknown key gives an empty string and drops `sub`, so a failed lookup never yields a bare
// relative path.
std::wstring CPathMgr::GetPath(const std::wstring& key, const std::wstring& sub) const {
  const auto it = m_paths.find(key);
  if (it == m_paths.end()) return kEmpty;
  return it->second + sub;
}

// The pointer refers to the string inside m_paths, so it is valid only while that entry exists;
// null means the key is unknown.
const std::wstring* CPathMgr::FindPath(const std::wstring& key) const {
  const auto it = m_paths.find(key);
  return it == m_paths.end() ? nullptr : &it->second;
}

std::wstring CPathMgr::GetAppPath(const std::wstring& sub) const { return GetPath(kApp, sub); }

// The parts are joined as they are, so `sub1` must end with a separator to act as a folder: "x/"
// and "y.txt" give "x/y.txt" below the base.
std::wstring CPathMgr::GetAppPath(const std::wstring& sub1, const std::wstring& sub2) const {
  const std::wstring* app = FindPath(kApp);
  if (app == nullptr) return kEmpty;
  return *app + sub1 + sub2;
}

std::wstring CPathMgr::GetResPath(const std::wstring& sub) const { return GetPath(kRes, sub); }
std::wstring CPathMgr::GetSystemPath(const std::wstring& sub) const {
  return GetPath(kSystem, sub);
}
std::wstring CPathMgr::GetFbxPath(const std::wstring& sub) const { return GetPath(kFbx, sub); }
std::wstring CPathMgr::GetMediaPath(const std::wstring& sub) const { return GetPath(kMedia, sub); }
std::wstring CPathMgr::GetMediaPath2(const std::wstring& sub) const {
  return GetPath(kMediaSecond, sub);
}
std::wstring CPathMgr::GetReportPath(const std::wstring& sub) const {
  return GetPath(kReport, sub);
}
std::wstring CPathMgr::GetUserProjectPath(const std::wstring& sub) const {
  return GetPath(kUserProject, sub);
}
std::wstring CPathMgr::GetDrawScriptPath(const std::wstring& sub) const {
  return GetPath(kDrawScript, sub);
}
std::wstring CPathMgr::GetCalcScriptPath(const std::wstring& sub) const {
  return GetPath(kCalcScript, sub);
}
std::wstring CPathMgr::GetTemplateManagePath(const std::wstring& sub) const {
  return GetPath(kTemplateManage, sub);
}
std::wstring CPathMgr::GetDecorationTemplatePath(const std::wstring& sub) const {
  return GetPath(kDecorationTemplate, sub);
}
std::wstring CPathMgr::GetCivilTemplatePath(const std::wstring& sub) const {
  return GetPath(kCivilTemplate, sub);
}
std::wstring CPathMgr::GetRebarTemplatePath(const std::wstring& sub) const {
  return GetPath(kRebarTemplate, sub);
}
// The literal must match the key given in InitPaths character for character, or the result is
// empty.
std::wstring CPathMgr::GetCustomTemplatePath(const std::wstring& sub) const {
  return GetPath(L"自定义模板库", sub);
}
std::wstring CPathMgr::GetTempDirPath(const std::wstring& sub) const {
  return GetPath(kTempDir, sub);
}
std::wstring CPathMgr::GetBackupPath() const { return GetPath(kBackup, kEmpty); }

}  // namespace Qarnel::Utilities
