/*
 * Converts between the bytes on the wire and the JSON request and reply objects the service works
 * with. ParseRequest takes a body that starts with '<' as a SOAP envelope and flattens it. Header
 * para attributes become top-level members, while body para attributes and paralist rows go into
 * `data`. Any other body is parsed as a JSON object. WriteReply and WriteFault go the other way,
 * building the envelope as UTF-8 text and converting it to the code page last. IsUtf8 and AsUtf8
 * decide whether deciphered bytes still need converting from GBK.
 */
#include "sim/service/wire.h"

#include <tinyxml2.h>

#include <string>

#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/soap/soap.h"

namespace sim {
namespace {

// Escapes the four characters that can break a double-quoted attribute; the single quote is left
// alone because every attribute is written in double quotes.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void AppendAttribute(const std::string& name, const std::string& value,
                     std::string* out) {
  *out += name;
  *out += "=\"";
  *out += Escape(value);
  *out += "\"";
}

// Accepts a null node, so lookups can be chained down an envelope that lacks a level.
const tinyxml2::XMLElement* Child(const tinyxml2::XMLNode* node,
                                  const char* name) {
  return node ? node->FirstChildElement(name) : nullptr;
}

// Every attribute becomes a string member, and each row gives its own object.
Json::Value RowObject(const tinyxml2::XMLElement* row) {
  Json::Value object(Json::objectValue);
  for (const tinyxml2::XMLAttribute* a = row->FirstAttribute(); a;
       a = a->Next()) {
    object[a->Name()] = a->Value();
  }
  return object;
}

bool ParseEnvelope(const std::string& text, Json::Value* request,
                   std::string* error) {
  tinyxml2::XMLDocument xml;
  if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    *error = std::string("XML报文无法解析: ") + xml.ErrorName();
    return false;
  }
  // Element names are matched with their prefix as written, so an envelope that uses another
  // prefix is not recognised.
  const tinyxml2::XMLElement* envelope = xml.FirstChildElement("soap:Envelope");
  const tinyxml2::XMLElement* header = Child(envelope, "soap:Header");
  const tinyxml2::XMLElement* body = Child(envelope, "soap:Body");
  if (!envelope || !header || !body) {
    *error = "XML报文缺少soap:Envelope、soap:Header或soap:Body";
    return false;
  }
  Json::Value out(Json::objectValue);
  for (const tinyxml2::XMLElement* para =
           Child(Child(header, "in:system"), "para");
       para; para = para->NextSiblingElement("para")) {
    // Only the first attribute of each para counts: <para funid="x"/> gives the member funid, and
    // a later para with the same name overwrites it.
    const tinyxml2::XMLAttribute* a = para->FirstAttribute();
    if (a) out[a->Name()] = a->Value();
  }
  Json::Value data(Json::objectValue);
  // A missing in:business gives an empty data object rather than an error; elements other than
  // para and paralist are skipped.
  const tinyxml2::XMLElement* business = Child(body, "in:business");
  for (const tinyxml2::XMLElement* item =
           business ? business->FirstChildElement() : nullptr;
       item; item = item->NextSiblingElement()) {
    const std::string name = item->Name();
    if (name == "para") {
      const tinyxml2::XMLAttribute* a = item->FirstAttribute();
      if (a) data[a->Name()] = a->Value();
    } else if (name == "paralist") {
      const char* list_name = item->Attribute("name");
      // A paralist without a name attribute is dropped.
      if (!list_name) continue;
      Json::Value rows(Json::arrayValue);
      for (const tinyxml2::XMLElement* row = item->FirstChildElement("row");
           row; row = row->NextSiblingElement("row")) {
        rows.append(RowObject(row));
      }
      data[list_name] = rows;
    }
  }
  out["data"] = data;
  *request = out;
  return true;
}

// flag and cause come first, then the data members in the order getMemberNames returns. An array
// becomes a resultset whose non-object elements are written as empty rows; any other value becomes
// a single result.
void AppendResults(const Json::Value& reply, std::string* out) {
  for (const char* name : {"flag", "cause"}) {
    if (reply.isObject() && reply.isMember(name)) {
      *out += "<result ";
      AppendAttribute(name, comm::JsonText(reply[name]), out);
      *out += "/>";
    }
  }
  const Json::Value& data =
      reply.isObject() ? reply["data"] : Json::Value::nullSingleton();
  if (!data.isObject()) return;
  for (const std::string& name : data.getMemberNames()) {
    const Json::Value& value = data[name];
    if (value.isArray()) {
      *out += "<resultset ";
      AppendAttribute("name", name, out);
      *out += ">";
      for (const Json::Value& element : value) {
        *out += "<row";
        if (element.isObject()) {
          for (const std::string& member : element.getMemberNames()) {
            *out += " ";
            AppendAttribute(member, comm::JsonText(element[member]), out);
          }
        }
        *out += "/>";
      }
      *out += "</resultset>";
    } else {
      *out += "<result ";
      AppendAttribute(name, comm::JsonText(value), out);
      *out += "/>";
    }
  }
}

std::string ToCodePage(const std::string& utf8, XmlCodePage code_page) {
  return code_page == XmlCodePage::kGbk ? comm::Utf8ToGbk(utf8) : utf8;
}

std::string BodyOpen() {
  std::string out = comm::kSoapDeclaration;
  out += "<soap:Envelope xmlns:soap=\"";
  out += comm::kSoapEnvelopeNamespace;
  out += "\" soap:encodingStyle=\"";
  out += comm::kSoapEncodingNamespace;
  out += "\">";
  out += "<soap:Header><in:system xmlns:in=\"";
  out += comm::kSoapInterfaceNamespace;
  out += "\"></in:system></soap:Header><soap:Body>";
  return out;
}

}  // namespace

// Rejects truncated and overlong sequences (C0 80), surrogates and code points above U+10FFFF.
// Example: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80, so it passes.
bool IsUtf8(const std::string& bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char c = bytes[i];
    size_t extra;
    unsigned int cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The continuation bytes at i+1 through i+extra must all lie inside the string.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = bytes[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
        (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Bytes that pass IsUtf8, plain ASCII included, are returned unchanged.
std::string AsUtf8(const std::string& bytes) {
  return IsUtf8(bytes) ? bytes : comm::GbkToUtf8(bytes);
}

bool ParseRequest(const std::string& body, XmlCodePage code_page,
                  WireForm* form, Json::Value* request, std::string* error) {
  // An empty or all-whitespace body goes to the JSON branch and fails there.
  size_t first = body.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && body[first] == '<') {
    *form = WireForm::kXml;
    // The whole body is converted before parsing, so ParseEnvelope always sees UTF-8.
    const std::string text =
        code_page == XmlCodePage::kGbk ? comm::GbkToUtf8(body) : body;
    return ParseEnvelope(text, request, error);
  }
  *form = WireForm::kJson;
  Json::Value parsed;
  if (!comm::ParseJson(body, &parsed) || !parsed.isObject()) {
    *error = "请求报文不是JSON对象";
    return false;
  }
  *request = parsed;
  return true;
}

std::string WriteReply(const Json::Value& reply, WireForm form,
                       XmlCodePage code_page) {
  // The JSON form ignores the code page.
  if (form == WireForm::kJson) return comm::WriteCompactJson(reply);
  std::string out = BodyOpen();
  out += "<in:business xmlns:in=\"";
  out += comm::kSoapInterfaceNamespace;
  out += "\">";
  AppendResults(reply, &out);
  out += "</in:business></soap:Body></soap:Envelope>";
  return ToCodePage(out, code_page);
}

// The message goes in the msg attribute of an error element inside faultstring, escaped like any
// other attribute.
std::string WriteFault(const std::string& message, XmlCodePage code_page) {
  std::string out = BodyOpen();
  out += "<soap:Fault><faultcode>soap:Server</faultcode><faultstring><error ";
  AppendAttribute("msg", message, &out);
  out += "/></faultstring></soap:Fault></soap:Body></soap:Envelope>";
  return ToCodePage(out, code_page);
}

}  // namespace sim
