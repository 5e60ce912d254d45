# CString, ATL exceptions, code pages, process and folder services.
kxd_sources(
  atl_exception.cc
  codepage.cc
  cstring.cc
  system.cc
)
