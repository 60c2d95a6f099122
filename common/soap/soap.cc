#include "common/soap/soap.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <cstring>
#include <string>

#include "common/json/json.h"

namespace comm {

namespace {

// TinyXML-2 parses recursively. Its own depth bound is what keeps a reply of
// nested elements from exhausting the stack, so a build against a version
// without that bound must not compile.
static_assert(TINYXML2_MAX_ELEMENT_DEPTH > 0 &&
                  TINYXML2_MAX_ELEMENT_DEPTH <= 1000,
              "the XML parser must bound the element depth");

bool IsName(const char* begin, const char* end, const char* name) {
  const size_t length = std::strlen(name);
  return static_cast<size_t>(end - begin) == length &&
         std::memcmp(begin, name, length) == 0;
}

// Only the four characters that can end or confuse a double-quoted attribute
// are escaped; every other byte (GBK or UTF-8 alike) is copied as it is.
void AppendEscaped(std::string* out, const char* begin, const char* end) {
  const char* run = begin;
  for (const char* p = begin; p != end; ++p) {
    const char* entity;
    switch (*p) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out->append(run, p);
    out->append(entity);
    run = p + 1;
  }
  out->append(run, end);
}

void AppendTextForm(std::string* out, const Json::Value& value) {
  if (value.isString()) {
    // Strings are nearly every value of a settlement document; reading them
    // in place spares one copy each.
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    AppendEscaped(out, begin, end);
    return;
  }
  const std::string text = JsonText(value);
  AppendEscaped(out, text.data(), text.data() + text.size());
}

// name="value"
void AppendAttribute(std::string* out, Json::Value::const_iterator member) {
  const char* name_end = nullptr;
  const char* name = member.memberName(&name_end);
  out->append(name, name_end);
  out->append("=\"");
  AppendTextForm(out, *member);
  out->push_back('"');
}

void AppendPara(std::string* out, Json::Value::const_iterator member) {
  out->append("<para ");
  AppendAttribute(out, member);
  out->append("/>");
}

void AppendParaList(std::string* out, Json::Value::const_iterator member) {
  const char* name_end = nullptr;
  const char* name = member.memberName(&name_end);
  out->append("<paralist name=\"");
  AppendEscaped(out, name, name_end);
  out->append("\">");
  const Json::Value& list = *member;
  if (list.isArray()) {
    for (const Json::Value& row : list) {
      if (!row.isObject() && !row.isNull()) continue;
      out->append("<row ");
      if (row.isObject()) {
        for (auto field = row.begin(); field != row.end(); ++field) {
          AppendAttribute(out, field);
          out->push_back(' ');
        }
      }
      out->append("/>");
    }
  }
  out->append("</paralist>");
}

void AppendInterfaceStart(std::string* out, const char* element) {
  out->append("<in:");
  out->append(element);
  out->append(" xmlns:in=\"");
  out->append(kSoapInterfaceNamespace);
  out->append("\">");
}

// Names and values are referred to where the parsed document holds them, not
// copied: the document outlives the JSON value built from it, and a settlement
// reply has a hundred thousand of them.
Json::StaticString InPlace(const char* text) {
  return Json::StaticString(text);
}

// Rows of a `resultset`: the first `row` child and every element after it.
void ReadResultSet(const tinyxml2::XMLElement& set, Json::Value* data) {
  const char* name = set.Attribute("name");
  if (name == nullptr || *name == '\0') return;
  Json::Value& list = (*data)[InPlace(name)];
  // A `result` of the same name may have set a text already; the later item
  // wins, as between two `result` items.
  if (!list.isArray()) list = Json::Value();
  for (const tinyxml2::XMLElement* row = set.FirstChildElement("row");
       row != nullptr; row = row->NextSiblingElement()) {
    const tinyxml2::XMLAttribute* attribute = row->FirstAttribute();
    if (attribute == nullptr) {
      list.append(Json::Value());
      continue;
    }
    Json::Value object(Json::objectValue);
    for (; attribute != nullptr; attribute = attribute->Next()) {
      object[InPlace(attribute->Name())] = InPlace(attribute->Value());
    }
    list.append(std::move(object));
  }
}

}  // namespace

std::string JsonToSoap(const std::string& json) {
  Json::Value root;
  if (!ParseJson(json, &root)) {
    return std::string(kSoapDeclaration) + "</xml>";
  }

  std::string out;
  // Markup adds little to a document of texts; one reservation covers it.
  out.reserve(json.size() + json.size() / 4 + 512);
  out.append(kSoapDeclaration);
  out.append("<soap:Envelope xmlns:soap=\"");
  out.append(kSoapEnvelopeNamespace);
  out.append("\" soap:encodingStyle=\"");
  out.append(kSoapEncodingNamespace);
  out.append("\"><soap:Header>");
  AppendInterfaceStart(&out, "system");

  const Json::Value* data = nullptr;
  if (root.isObject()) {
    // Members come in ascending byte order of their names.
    for (auto member = root.begin(); member != root.end(); ++member) {
      const char* name_end = nullptr;
      const char* name = member.memberName(&name_end);
      if (IsName(name, name_end, "data")) {
        data = &*member;
        continue;
      }
      AppendPara(&out, member);
    }
  }

  out.append("</in:system></soap:Header><soap:Body>");
  AppendInterfaceStart(&out, "business");
  if (data != nullptr && data->isObject()) {
    for (auto member = data->begin(); member != data->end(); ++member) {
      if (member->isArray() || member->isNull()) {
        AppendParaList(&out, member);
      } else {
        AppendPara(&out, member);
      }
    }
  }
  out.append("</in:business></soap:Body></soap:Envelope>");
  return out;
}

std::string SoapToJson(const std::string& xml) {
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    return std::string();
  }
  const tinyxml2::XMLElement* envelope =
      document.FirstChildElement("soap:Envelope");
  if (envelope == nullptr) return std::string();
  const tinyxml2::XMLElement* header =
      envelope->FirstChildElement("soap:Header");
  if (header == nullptr) return std::string();
  const tinyxml2::XMLElement* body = header->NextSiblingElement("soap:Body");
  if (body == nullptr) return std::string();

  // Refers into `document`, so it must be destroyed first.
  Json::Value result(Json::objectValue);
  Json::Value& data = result["data"];
  data = Json::Value(Json::objectValue);

  const tinyxml2::XMLElement* container = body->FirstChildElement();
  const tinyxml2::XMLElement* item = nullptr;
  if (container != nullptr) {
    item = container->FirstChildElement();
    if (item == nullptr) item = container;
  }
  for (; item != nullptr; item = item->NextSiblingElement()) {
    const char* kind = item->Name();
    if (std::strcmp(kind, "result") == 0) {
      const tinyxml2::XMLAttribute* attribute = item->FirstAttribute();
      if (attribute == nullptr) continue;
      const char* name = attribute->Name();
      if (std::strcmp(name, "flag") == 0 || std::strcmp(name, "cause") == 0) {
        result[InPlace(name)] = InPlace(attribute->Value());
      } else {
        data[InPlace(name)] = InPlace(attribute->Value());
      }
    } else if (std::strcmp(kind, "resultset") == 0) {
      ReadResultSet(*item, &data);
    } else if (std::strcmp(kind, "faultstring") == 0) {
      const tinyxml2::XMLElement* error = item->FirstChildElement("error");
      if (error == nullptr) continue;
      const char* message = error->Attribute("msg");
      result["flag"] = "0";
      result["cause"] = InPlace(message != nullptr ? message : "");
    }
  }
  data["xxx"] = "xxx";
  return WriteCompactJson(result);
}

}  // namespace comm
