#include "framework/feeds/XMLEventParser.h"

#include <QXmlStreamReader>

namespace pantry {

namespace {

constexpr int entityExpansionLimit = 4096;
constexpr qsizetype textAllowance = 1024 * 1024;

enum Code { malformed = 1, aborted = 512, tooMuchText = 513 };

qsizetype longestExpansion(const QXmlStreamEntityDeclarations& declarations)
{
    qsizetype longest = 0;
    for (const QXmlStreamEntityDeclaration& declaration : declarations) {
        const qsizetype size = declaration.value().contains(u'&') ? entityExpansionLimit : declaration.value().size();
        longest = std::max(longest, size);
    }
    return longest;
}

} // namespace

bool XMLEventParser::parse()
{
    QXmlStreamReader reader(data_);
    reader.setNamespaceProcessing(true);
    reader.setEntityExpansionLimit(entityExpansionLimit);
    const qsizetype textLimit = data_.size() + textAllowance;
    qsizetype textSeen = 0;
    aborted_ = false;
    error_.reset();
    XMLAttributes attributes;
    while (!reader.atEnd() && !aborted_ && !error_) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (delegate_)
                delegate_->parserDidStartDocument(*this);
            break;
        case QXmlStreamReader::StartElement:
            attributes.clear();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            if (delegate_)
                delegate_->didStartElement(*this, reader.name(), reader.namespaceUri(), reader.qualifiedName(), attributes);
            break;
        case QXmlStreamReader::EndElement:
            if (delegate_)
                delegate_->didEndElement(*this, reader.name(), reader.namespaceUri(), reader.qualifiedName());
            break;
        case QXmlStreamReader::DTD:
            // The reader expands a run of references into one piece of text, so the bound on
            // the text must be checked before the content: assume every "&" is the longest entity.
            if (qsizetype longest = longestExpansion(reader.entityDeclarations()); longest > 0
                && data_.count('&') * longest > textLimit)
                error_ = URLError{URLError::xmlDomain, tooMuchText, QStringLiteral("The document's entities expand too far.")};
            break;
        case QXmlStreamReader::Characters:
            textSeen += reader.text().size();
            if (textSeen > textLimit)
                error_ = URLError{URLError::xmlDomain, tooMuchText, QStringLiteral("The document expands to too much text.")};
            else if (delegate_)
                delegate_->foundCharacters(*this, reader.text());
            break;
        default:
            break;
        }
    }
    if (aborted_ && !error_)
        error_ = URLError{URLError::xmlDomain, aborted, QStringLiteral("The parse was aborted.")};
    if (!error_ && reader.hasError())
        error_ = URLError{URLError::xmlDomain, malformed, reader.errorString()};
    return !error_;
}

} // namespace pantry
