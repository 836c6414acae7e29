// Reading an XML file that came with an archive from anyone. A model
// description is plain data: it needs no network, no external DTD and no
// entities of its own, and an entity declared in the internal subset is how a
// small file expands into gigabytes. So nothing is fetched, no external
// subset is loaded, and a document that declares any entity (general or
// parameter) is refused at the declaration, before a reference to it can
// expand.
#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvane::host {

struct XmlDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentDeleter>;

// The parsed document, or no document with the reason (one line) and the
// line it was found on (0 when unknown).
struct XmlRead {
    XmlDocument document;
    std::string reason;
    int line = 0;
};

XmlRead ReadXmlFile(const std::filesystem::path& path);

}  // namespace corvane::host
