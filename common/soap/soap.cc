#include "common/soap/soap.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What a reply says of one member of `data`, referring into the parsed
// document: a text, or a list of rows that is null until its first row.
struct DataMember {
  const char* text = nullptr;
  std::vector<const tinyxml2::XMLElement*> rows;
};

// The names of the JSON members, in the byte order the compact writer
// follows.
using DataMembers = std::map<std::string_view, DataMember>;

void AppendJsonText(const char* text, std::string* out) {
  AppendJsonString(text, text + std::strlen(text), out);
}

// Rows of a `resultset`: the first `row` child and every element after it.
// A `result` of the same name may have set a text already; the later item
// wins, as between two `result` items, while a second set of rows of the
// same name adds its rows to the first one's.
void ReadResultSet(const tinyxml2::XMLElement& set, DataMembers* data) {
  const char* name = set.Attribute("name");
  if (name == nullptr || *name == '\0') return;
  DataMember& member = (*data)[name];
  if (member.text != nullptr || member.rows.empty()) member = DataMember();
  for (const tinyxml2::XMLElement* row = set.FirstChildElement("row");
       row != nullptr; row = row->NextSiblingElement()) {
    member.rows.push_back(row);
  }
}

// A row as an object of its attributes in byte order of their names (the
// last of equal names wins), or null when it has none.
void AppendRow(const tinyxml2::XMLElement& row,
               std::vector<std::pair<std::string_view, const char*>>* fields,
               std::string* out) {
  fields->clear();
  for (const tinyxml2::XMLAttribute* attribute = row.FirstAttribute();
       attribute != nullptr; attribute = attribute->Next()) {
    fields->emplace_back(attribute->Name(), attribute->Value());
  }
  if (fields->empty()) {
    out->append("null");
    return;
  }
  auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(fields->begin(), fields->end(), by_name)) {
    std::stable_sort(fields->begin(), fields->end(), by_name);
  }
  out->push_back('{');
  for (size_t i = 0; i < fields->size(); ++i) {
    if (i + 1 < fields->size() && (*fields)[i + 1].first == (*fields)[i].first) {
      continue;
    }
    if (out->back() != '{') out->push_back(',');
    AppendJsonString((*fields)[i].first.data(),
                     (*fields)[i].first.data() + (*fields)[i].first.size(),
                     out);
    out->push_back(':');
    AppendJsonText((*fields)[i].second, out);
  }
  out->push_back('}');
}

// The body of an envelope that has a header before it; null otherwise.
const tinyxml2::XMLElement* SoapBody(const tinyxml2::XMLDocument& document) {
  const tinyxml2::XMLElement* envelope =
      document.FirstChildElement("soap:Envelope");
  if (envelope == nullptr) return nullptr;
  const tinyxml2::XMLElement* header =
      envelope->FirstChildElement("soap:Header");
  if (header == nullptr) return nullptr;
  return header->NextSiblingElement("soap:Body");
}

// A reply as the body holds it. The reply is written straight from the parsed
// document: only where each member of `data` is found is gathered first,
// since the members are written in byte order of their names.
struct SoapReply {
  const char* flag = nullptr;
  const char* cause = nullptr;
  DataMembers data;
};

void ReadReply(const tinyxml2::XMLElement& body, SoapReply* reply) {
  const tinyxml2::XMLElement* container = body.FirstChildElement();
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
      if (std::strcmp(name, "flag") == 0) {
        reply->flag = attribute->Value();
      } else if (std::strcmp(name, "cause") == 0) {
        reply->cause = attribute->Value();
      } else {
        DataMember& member = reply->data[name];
        member = DataMember();
        member.text = attribute->Value();
      }
    } else if (std::strcmp(kind, "resultset") == 0) {
      ReadResultSet(*item, &reply->data);
    } else if (std::strcmp(kind, "faultstring") == 0) {
      const tinyxml2::XMLElement* error = item->FirstChildElement("error");
      if (error == nullptr) continue;
      const char* message = error->Attribute("msg");
      reply->flag = "0";
      reply->cause = message != nullptr ? message : "";
    }
  }
  DataMember& marker = reply->data["xxx"];
  marker = DataMember();
  marker.text = "xxx";
}

void AppendReplyJson(const SoapReply& reply, std::string* out) {
  out->push_back('{');
  if (reply.cause != nullptr) {
    out->append("\"cause\":");
    AppendJsonText(reply.cause, out);
    out->push_back(',');
  }
  out->append("\"data\":{");
  std::vector<std::pair<std::string_view, const char*>> fields;
  for (const auto& [name, member] : reply.data) {
    if (out->back() != '{') out->push_back(',');
    AppendJsonString(name.data(), name.data() + name.size(), out);
    out->push_back(':');
    if (member.text != nullptr) {
      AppendJsonText(member.text, out);
    } else if (member.rows.empty()) {
      out->append("null");
    } else {
      out->push_back('[');
      for (const tinyxml2::XMLElement* row : member.rows) {
        if (out->back() != '[') out->push_back(',');
        AppendRow(*row, &fields, out);
      }
      out->push_back(']');
    }
  }
  out->push_back('}');
  if (reply.flag != nullptr) {
    out->append(",\"flag\":");
    AppendJsonText(reply.flag, out);
  }
  out->append("}\n");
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
  const tinyxml2::XMLElement* body = SoapBody(document);
  if (body == nullptr) return std::string();
  SoapReply reply;
  ReadReply(*body, &reply);
  std::string out;
  out.reserve(xml.size() + 64);
  AppendReplyJson(reply, &out);
  return out;
}

}  // namespace comm
