// CPathMgr: the application's fixed folder layout below the folder of the running
// executable. One process-wide instance (GetInstance) holds a map from folder key to the
// folder's absolute path, filled once when it is first asked for; getters append a file or
// folder name to one of the folders. It only builds path texts: it never creates, tests or
// lists a folder, and the executable's folder is read once per process.
//
// Folders are joined with '/', and every folder path ends with '/' except the "Backup"
// folder's. Keys are compared exactly, case included.
//
// Thread safety: building the instance is guarded by the runtime (function-local static);
// afterwards it is read-only and may be read from any thread without a lock.
#pragma once

#include <map>
#include <string>

namespace Qarnel::Utilities {

class CPathMgr {
 public:
  // Returns the one instance; the first call builds it from the executable's folder.
  // If building throws (memory exhaustion), the next call tries again.
  static CPathMgr* GetInstance();

  // Builds a separate layout below `exe_folder` (which should end with '/'), for tests and
  // tools that need a layout of their own; the library itself uses GetInstance.
  explicit CPathMgr(const std::wstring& exe_folder);
  CPathMgr(const CPathMgr&) = delete;
  CPathMgr& operator=(const CPathMgr&) = delete;
  virtual ~CPathMgr();

  // Returns the key's folder followed directly by `sub` (nothing added or normalised);
  // "" when the key is not in the map.
  std::wstring GetPath(const std::wstring& key, const std::wstring& sub) const;

  // Returns the key's folder inside the map (valid as long as the instance), or null.
  const std::wstring* FindPath(const std::wstring& key) const;

  std::wstring GetAppPath(const std::wstring& sub) const;
  // The "App" folder followed by sub1 and then sub2; "" when "App" is not in the map.
  std::wstring GetAppPath(const std::wstring& sub1, const std::wstring& sub2) const;
  std::wstring GetResPath(const std::wstring& sub) const;  // the folder Icons
  std::wstring GetSystemPath(const std::wstring& sub) const;
  std::wstring GetFbxPath(const std::wstring& sub) const;
  std::wstring GetMediaPath(const std::wstring& sub) const;
  std::wstring GetMediaPath2(const std::wstring& sub) const;  // the same folder as GetMediaPath
  std::wstring GetReportPath(const std::wstring& sub) const;
  std::wstring GetUserProjectPath(const std::wstring& sub) const;
  std::wstring GetDrawScriptPath(const std::wstring& sub) const;
  std::wstring GetCalcScriptPath(const std::wstring& sub) const;
  std::wstring GetTemplateManagePath(const std::wstring& sub) const;
  std::wstring GetDecorationTemplatePath(const std::wstring& sub) const;
  std::wstring GetCivilTemplatePath(const std::wstring& sub) const;
  std::wstring GetRebarTemplatePath(const std::wstring& sub) const;
  std::wstring GetCustomTemplatePath(const std::wstring& sub) const;
  std::wstring GetTempDirPath(const std::wstring& sub) const;
  // The backup folder, without a trailing separator.
  std::wstring GetBackupPath() const;

 private:
  CPathMgr();
  void InitPaths(const std::wstring& exe_folder);

  std::map<std::wstring, std::wstring> m_paths;
};

}  // namespace Qarnel::Utilities
