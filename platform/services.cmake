# CString, ATL exceptions, code pages, process and folder services.
kxd_sources(
)
