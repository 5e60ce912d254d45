# CString, ATL exceptions, code pages, process and folder services, path text.
kxd_sources(
  atl_exception.cc
  codepage.cc
  cp936_table.cc
  cstring.cc
  path_text.cc
  system.cc
)
