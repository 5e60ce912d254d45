# The file layer used by the XML documents.
kxd_sources(
  file.cc
)
