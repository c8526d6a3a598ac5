#include "database/RuleDocumentParser.h"

#include <libxml/parser.h>
#include <libxml/encoding.h>
#include <libxml/xmlerror.h>

#include <QStringDecoder>

#include <limits>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

QString fromXml(const xmlChar* text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

xmlParserInputPtr loadNothing(const char* /*url*/, const char* /*id*/, xmlParserCtxtPtr /*context*/)
{
    return nullptr;
}

// A reference ("&name;", "&#digits;", "&#xhex;") ends right before `cursor`. Literal text cannot
// contain '&', so literal text ending at the cursor never looks like one.
bool referenceEndsAt(const char* base, const char* cursor)
{
    if (cursor <= base || cursor[-1] != ';') {
        return false;
    }
    for (const char* p = cursor - 2; p >= base && cursor - p <= 64; --p) {
        switch (*p) {
        case '&':
            return true;
        case ';':
        case '<':
        case '>':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            return false;
        default:
            break;
        }
    }
    return false;
}

// Whether the text just handed to the character callback is the expansion of a reference.
// libxml2 hands literal text and the expansion of "&amp;" or "&#59;" to the same callback and has
// no event of its own for references; what tells them apart is what the parser has consumed of
// the document by then: a reference ends exactly there, literal text never does. The document's
// bytes are ASCII-compatible here (UTF-16 and UTF-32 documents are made UTF-8 first).
bool deliveredFromReference(xmlParserCtxtPtr context, const QByteArray& document)
{
    const long consumed = xmlByteConsumed(context);
    if (consumed <= 0 || consumed > document.size()) {
        return false;
    }
    return referenceEndsAt(document.constData(), document.constData() + consumed);
}

// A document in UTF-16 or UTF-32 as UTF-8 (its declaration is then ignored); others unchanged.
std::optional<QByteArray> asciiCompatible(const QByteArray& data)
{
    if (data.size() < 4) {
        return std::nullopt;
    }
    std::optional<QStringDecoder::Encoding> encoding;
    switch (xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(data.constData()), 4)) {
    case XML_CHAR_ENCODING_UTF16LE:
        encoding = QStringDecoder::Utf16LE;
        break;
    case XML_CHAR_ENCODING_UTF16BE:
        encoding = QStringDecoder::Utf16BE;
        break;
    case XML_CHAR_ENCODING_UCS4LE:
        encoding = QStringDecoder::Utf32LE;
        break;
    case XML_CHAR_ENCODING_UCS4BE:
        encoding = QStringDecoder::Utf32BE;
        break;
    default:
        return std::nullopt;
    }
    QStringDecoder decoder(*encoding);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        return QByteArray();
    }
    return text.toUtf8();
}

} // namespace

struct RuleDocumentParser::SaxCallbacks {
    static constexpr int maximumDepth = 256;

    static RuleDocumentParser* self(void* context) { return static_cast<RuleDocumentParser*>(context); }

    // Hands a finished run of text to the loader. Within one run loadingItem cannot change: every
    // event that changes it ends the run first.
    static void closeRun(RuleDocumentParser* loader)
    {
        if (!loader->runOpen) {
            return;
        }
        loader->runOpen = false;
        loader->parserFoundCharacters(loader->currentRun);
        loader->currentRun = QString();
    }

    static void startElement(void* context, const xmlChar* name, const xmlChar** attributes)
    {
        RuleDocumentParser* loader = self(context);
        closeRun(loader);
        // The parser's own depth limit goes with its other limits for large documents; rule
        // documents are three levels deep.
        if (++loader->depth > maximumDepth) {
            loader->lastError = u"elements are nested more than %1 deep"_s.arg(maximumDepth);
            loader->refused = true;
            xmlStopParser(loader->parserContext);
            return;
        }
        QHash<QString, QString> map;
        for (const xmlChar** a = attributes; a && a[0]; a += 2) {
            map.insert(fromXml(a[0]), a[1] ? fromXml(a[1]) : QString());
        }
        loader->parserDidStartElement(fromXml(name), map);
    }

    static void endElement(void* context, const xmlChar* name)
    {
        RuleDocumentParser* loader = self(context);
        closeRun(loader);
        --loader->depth;
        loader->parserDidEndElement(fromXml(name));
    }

    static void characters(void* context, const xmlChar* text, int length)
    {
        RuleDocumentParser* loader = self(context);
        const bool fromReference = deliveredFromReference(loader->parserContext, loader->document);
        const QString piece = QString::fromUtf8(reinterpret_cast<const char*>(text), length);
        if (loader->runOpen && !fromReference && !loader->runIsReference) {
            loader->currentRun += piece;
        } else {
            closeRun(loader);
            loader->currentRun = piece;
        }
        loader->runOpen = true;
        loader->runIsReference = fromReference;
    }

    // CDATA sections, comments and processing instructions carry nothing the loader reads, but
    // they end a run of text.
    static void cdataBlock(void* context, const xmlChar*, int) { closeRun(self(context)); }
    static void comment(void* context, const xmlChar*) { closeRun(self(context)); }
    static void processingInstruction(void* context, const xmlChar*, const xmlChar*)
    {
        closeRun(self(context));
    }

    static void internalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        RuleDocumentParser* loader = self(context);
        loader->lastError = u"document type declarations are not allowed in a rule document"_s;
        loader->refused = true;
        xmlStopParser(loader->parserContext);
    }

    // libxml2 prints its messages unless a handler takes them; the reason is read after the parse.
    static void ignoreMessage(void*, const char*, ...) {}

    static xmlSAXHandler handler()
    {
        xmlSAXHandler callbacks{};
        // A first-version handler: its element callbacks give names as written ("x:virus" stays
        // whole) where the namespace-aware ones would split them.
        callbacks.initialized = 1;
        callbacks.startElement = &startElement;
        callbacks.endElement = &endElement;
        callbacks.characters = &characters;
        callbacks.ignorableWhitespace = &characters;
        callbacks.cdataBlock = &cdataBlock;
        callbacks.comment = &comment;
        callbacks.processingInstruction = &processingInstruction;
        callbacks.internalSubset = &internalSubset;
        callbacks.warning = &ignoreMessage;
        callbacks.error = &ignoreMessage;
        callbacks.fatalError = &ignoreMessage;
        return callbacks;
    }
};

RuleDocumentParser::RuleDocumentParser()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(loadNothing);
    });
}

void RuleDocumentParser::loadData(const std::optional<QByteArray>& data)
{
    if (!data) {
        return;
    }
    load(*data);
}

void RuleDocumentParser::load(const QByteArray& data)
{
    entries = QList<ThreatEntry>();
    loadingItem = false;
    runOpen = false;
    refused = false;
    depth = 0;
    lastError.clear();

    if (data.isEmpty()) {
        lastError = u"the document is empty"_s;
        return;
    }
    // Databases grow: libxml2's own limits on one text or one lookahead (10 MB) are lifted, and
    // the whole document is bounded instead. The refused document type declaration keeps entity
    // expansion out.
    if (data.size() > maximumDocumentSize) {
        lastError = u"the document is larger than %1 MB"_s.arg(maximumDocumentSize >> 20);
        return;
    }
    int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE;
    if (std::optional<QByteArray> converted = asciiCompatible(data)) {
        if (converted->isEmpty()) {
            lastError = u"the document is not valid in the encoding it starts with"_s;
            return;
        }
        document = std::move(*converted);
        options |= XML_PARSE_IGNORE_ENC;
    } else {
        document = data;
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        lastError = u"the document could not be read"_s;
        return;
    }
    *context->sax = SaxCallbacks::handler();
    context->userData = this;
    parserContext = context;

    parserDidStartDocument();
    // The handler builds no tree; should libxml2 make one all the same, it is not kept.
    if (xmlDocPtr tree = xmlCtxtReadMemory(context, document.constData(), static_cast<int>(document.size()),
                                           nullptr, nullptr, options)) {
        xmlFreeDoc(tree);
    }
    SaxCallbacks::closeRun(this);
    // libxml2 reports the end of the document even after an error; only a clean parse counts.
    const bool clean = context->wellFormed && !refused;
    if (!clean && lastError.isEmpty()) {
        if (const xmlError* error = xmlCtxtGetLastError(context); error && error->message) {
            lastError = u"line %1: %2"_s.arg(error->line).arg(QString::fromUtf8(error->message).trimmed());
        }
    }
    parserContext = nullptr;
    xmlFreeParserCtxt(context);
    document = QByteArray();

    if (clean) {
        lastError.clear();
        parserDidEndDocument();
    } else if (lastError.isEmpty()) {
        lastError = u"the document is not well-formed"_s;
    }
}

void RuleDocumentParser::addThreatEntry(const std::optional<QString>& name, const QString& elementName)
{
    ThreatEntry entry;
    entry.name = name;
    if (elementName == u"virus"_s) {
        entry.type = 0;
    } else if (elementName == u"ads_adware"_s) {
        entry.type = 1;
    } else if (elementName == u"junk"_s) {
        entry.type = 2;
    }
    entries.append(entry);
}

RuleKind RuleDocumentParser::ruleTypeForKeyword(const QString& keyword)
{
    static const QHash<QString, RuleKind> types = {
        {u"locatia"_s, RuleKind::Location},
        {u"signatureInLocatia"_s, RuleKind::SignatureInLocation},
        {u"yara"_s, RuleKind::Yara},
        {u"regexpath"_s, RuleKind::NamesByPattern},
        {u"signatureInLocatiaRegex"_s, RuleKind::SignatureInMatchingFolders},
        {u"scaneazaTotInLocatiaRegex"_s, RuleKind::EverythingInMatchingFolders},
        {u"locatieCuMultipleRegexuri"_s, RuleKind::TwoPatterns},
        {u"verificareCertificat"_s, RuleKind::Certificates},
        {u"scanareDupaBundle"_s, RuleKind::Bundles},
        {u"numeleExtensiei"_s, RuleKind::KernelExtensionName},
        {u"semnaturaExtensiei"_s, RuleKind::KernelExtensionSignature},
    };
    return types.value(keyword, RuleKind::Unknown);
}

std::int64_t RuleDocumentParser::leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        value = value > (maximum - digit) / 10 ? maximum : value * 10 + digit;
    }
    return value;
}

void RuleDocumentParser::addRuleItem(const QHash<QString, QString>& attributes)
{
    const auto optionalValue = [&](const QString& key) -> std::optional<QString> {
        const auto found = attributes.constFind(key);
        return found == attributes.cend() ? std::nullopt : std::optional<QString>(*found);
    };

    RuleItem item;
    if (const auto keyword = optionalValue(u"tipul"_s)) {
        item.type = ruleTypeForKeyword(*keyword);
    }
    if (const auto base = optionalValue(u"undeSaCaut"_s)) {
        item.base = *base == u"home"_s             ? RuleBase::Home
                    : *base == u"firefoxProfile"_s ? RuleBase::FirefoxProfile
                                                   : RuleBase::Absolute;
    }
    item.signature = optionalValue(u"ceSaCaut"_s);
    item.fileName = optionalValue(u"filename"_s);
    item.subRegex = optionalValue(u"subRegexAdd"_s);
    if (const auto depth = optionalValue(u"recursionDepth"_s)) {
        item.recursionDepth = leadingInteger(*depth);
    }

    if (entries.isEmpty()) {
        return;
    }
    entries.last().items.append(item);
}

void RuleDocumentParser::parserDidStartDocument() {}

void RuleDocumentParser::parserDidStartElement(const QString& elementName,
                                           const QHash<QString, QString>& attributes)
{
    if (elementName == u"virus"_s || elementName == u"ads_adware"_s || elementName == u"junk"_s) {
        const auto name = attributes.constFind(u"name"_s);
        addThreatEntry(name == attributes.cend() ? std::nullopt : std::optional<QString>(*name),
                          elementName);
        loadingItem = false;
    } else if (elementName == u"item"_s) {
        addRuleItem(attributes);
        loadingItem = true;
    } else {
        loadingItem = false;
    }
}

void RuleDocumentParser::parserFoundCharacters(const QString& text)
{
    if (!loadingItem || entries.isEmpty() || entries.last().items.isEmpty()) {
        return;
    }
    entries.last().items.last().path = text;
}

void RuleDocumentParser::parserDidEndElement(const QString& /*elementName*/)
{
    loadingItem = false;
}

void RuleDocumentParser::parserDidEndDocument()
{
    if (delegate) {
        delegate->rulesLoaded(entries);
    }
}
