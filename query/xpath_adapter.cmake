# CNodeReader and the XPath queries over node trees.
kxd_sources(
  node_reader.cc
)
