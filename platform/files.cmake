# The file layer used by the XML documents, the page release of their load buffers, and the
# stack segments of deep recursion.
kxd_sources(
  file.cc
  memory.cc
  stack_room.cc
)
