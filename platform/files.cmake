# The file layer used by the XML documents, and the page release of their load buffers.
kxd_sources(
  file.cc
  memory.cc
)
