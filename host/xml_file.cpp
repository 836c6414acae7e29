/*
 * Parses an XML file with libxml2 and returns either a document or a reason with its line. Two SAX
 * callbacks, replaced before the parse starts, note an entity declaration and stop the parser.
 * They share a Declared record with ReadXmlFile through the parser's _private pointer, and that
 * record is consulted before the parser's own errors.
 */
#include "host/xml_file.h"

#include <libxml/parser.h>

namespace corvane::host {
namespace {

struct ParserDeleter {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

// The first entity the document declares; the parse stops there.
struct Declared {
    std::string entity;
    int line = 0;
};

void Refuse(xmlParserCtxt* parser, const xmlChar* name) {
    auto* declared = static_cast<Declared*>(parser->_private);
    // Only the first declaration is kept, so the reported name and line belong together.
    if (declared->entity.empty()) {
        declared->entity = name != nullptr ? reinterpret_cast<const char*>(name) : "";
        declared->line = parser->input != nullptr ? parser->input->line : 0;
    }
    xmlStopParser(parser);
}

void RefuseEntity(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Refuse(static_cast<xmlParserCtxt*>(context), name);
}

void RefuseUnparsedEntity(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
    Refuse(static_cast<xmlParserCtxt*>(context), name);
}

// libxml2 ends its messages with a newline; it becomes a space here and is then trimmed, while
// inner line breaks stay as spaces.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

XmlRead ReadXmlFile(const std::filesystem::path& path) {
    XmlRead read;
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
    if (!parser) {
        read.reason = "out of memory";
        return read;
    }
    Declared declared;
    // The callbacks cast this pointer without checking it, so it must be set before the read
    // begins.
    parser->_private = &declared;
    // These take the place of the default handlers, which would add the entity to the document.
    parser->sax->entityDecl = RefuseEntity;
    parser->sax->unparsedEntityDecl = RefuseUnparsedEntity;
    // No XML_PARSE_NOENT (entities stay references), no XML_PARSE_DTDLOAD.
    read.document.reset(
        xmlCtxtReadFile(parser.get(), path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // Tested first because a refusal outranks whatever the stopped parse returned, be it a partial
    // document or an error.
    if (!declared.entity.empty()) {
        read.document.reset();
        read.reason = "declares the entity '" + declared.entity + "'; entity declarations are refused";
        read.line = declared.line;
    } else if (!read.document) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        read.reason = OneLine(error != nullptr && error->message != nullptr ? error->message : "not well-formed XML");
        read.line = error != nullptr ? error->line : 0;
    }
    return read;
}

}  // namespace corvane::host
