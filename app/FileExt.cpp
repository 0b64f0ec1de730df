/*
 * Finds a path's extension by its last dot, rejecting a leading dot or one before a slash.
 */
#include "FileExt.h"

#include <cstring>

std::string GetFileExt(const char* path) {
  if (path == nullptr) return std::string();
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr || dot == path) return std::string();
  if (std::strchr(dot + 1, '/') != nullptr) return std::string();
  return std::string(dot + 1);
}
