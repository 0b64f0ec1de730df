// The per-user directory tree under the home directory: the settings file, logs,
// temporary files, and links to the installed virus bases and engine libraries.
// Plain C++ and GLib; the paths come from the main configuration store.
#pragma once

#include <sys/stat.h>

#include <string>

class KxFileStruct {
 public:
  KxFileStruct() = delete;

  // Creates the missing directories of the tree, links the installed bases and
  // libraries into it and sweeps out links whose targets are gone.
  static void MakeMyDirStruct();

  // Makes the tree (GUI_GUIBaseDir) private: its folders 0700, and its files that
  // the group or others may write 0600 (the group's and others' permissions taken
  // off), where they are this user's.
  // Trees made under a lax umask by earlier versions were open to the group.
  // Entries of other users and links are left as they are (and refused where used).
  static void MakePrivate();

  // Links every regular file that `mask` matches into `target_dir`. An existing
  // entry is replaced only when what it leads to is older than the source file.
  static void CreatSymLinksForMaskFilesInDir(const std::string& mask, const std::string& target_dir);

  // Links ClamAV's databases in `system_dir` (".cvd", ".cld", ".cud") into
  // `base_dir` as NAME.vdb ("main.cvd.vdb" -> "SYSTEM_DIR/main.cvd"), one file per
  // database (the newest, when the system holds two forms of it). A database of
  // which `base_dir` holds a copy of the user's own (one that is no link into
  // `system_dir`, such as the updater's "daily.cld.vdb") is not linked, and a link
  // made earlier for it is removed; so are links to the system's files that are no
  // longer the chosen ones. Runs at every start, so the links follow the system.
  static void LinkSystemDatabases(const std::string& system_dir, const std::string& base_dir);
  // The same for the tree's base directory (GUI_MyBasePath), at each start of a
  // check or cure: the system's updater turns "daily.cvd" into "daily.cld" and back
  // while the window is open, and a link to the form that went would leave the
  // check without that database. Nothing is done in a tree or base directory that
  // is refused (another user's, or writable by others): the run names those.
  static void RelinkSystemDatabases();

  // Removes the symbolic links of `dir` whose targets cannot be reached.
  static void ClearAllDeadLinks(const std::string& dir);
  // The same for the tree's library and base directories.
  static void ClearAllDeadLinks();

  // The text after the last "." of path; empty when there is none, when the path
  // starts with it, or when the text after it holds a "/".
  static std::string GetFileExt(const std::string& path);
  // The parent directory of path, ending with "/".
  static std::string MoveToTop(const std::string& path);
  // In-place conversions between UTF-8 and the file-system encoding; the string
  // stays as it was when it cannot be converted.
  static void ConvertUTF8ToFilename(std::string& s);
  static void ConvertFilenameToUTF8(std::string& s);
  // The later of the modification and status-change times as
  // "DD/MM/YYYY hh:mm:ss" in local time, and the size in bytes.
  static void GetFileSizeAndDate(const struct stat& st, std::string& date, std::string& size);
  // a minus b in the first field that differs (year, month, day, hour, minute,
  // second) of two dates in the format of GetFileSizeAndDate; 0 when equal.
  static int CmptDateInString(const std::string& a, const std::string& b);
};
