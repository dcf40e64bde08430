#include "framework/html/LoopbackRewrite.h"

#include "framework/html/LoopbackResources.h"

#include <cctype>
#include <cstring>

namespace {

// Defines window.external before the page's own scripts run. Every method is a synchronous
// POST of its name and arguments as JSON to /call; the program runs it on the window's thread
// and answers {"ok":true,"value":...} or {"ok":false,"error":"..."}; an error is thrown, so the
// calling script stops as it would on a script error.
//
// The property-read rule: a method without arguments is a getter. Reading it calls the method
// once and yields a callable value that stands for the result: it converts to the result
// (==, arithmetic, string joining, String()), and calling it returns the result the read
// fetched, so external.f() calls the method exactly once. A later call of the same value calls
// the method again. Since the value is a function, typeof gives "function", it is always truthy
// and === never matches: pages compare such reads with ==. Methods with arguments are plain
// functions; a read of them calls nothing.
constexpr char kBridgeScript[] = R"js((function () {
  'use strict';
  var base = new URL('.', document.currentScript.src).pathname;
  function request(method, path, body) {
    var x = new XMLHttpRequest();
    x.open(method, base + path, false);
    if (body !== undefined) x.setRequestHeader('Content-Type', 'application/json');
    x.send(body === undefined ? null : JSON.stringify(body));
    if (x.status !== 200) throw new Error('window.external: refused (' + x.status + ')');
    return JSON.parse(x.responseText);
  }
  function call(name, args) {
    var r = request('POST', 'call', [name].concat(args));
    if (!r.ok) throw new Error(r.error);
    return r.value;
  }
  var external = {};
  request('GET', 'names').forEach(function (m) {
    if (m.args > 0) {
      external[m.name] = function () { return call(m.name, Array.prototype.slice.call(arguments)); };
      return;
    }
    Object.defineProperty(external, m.name, {
      enumerable: true,
      get: function () {
        var value = call(m.name, []), fresh = true;
        var f = function () {
          if (fresh) { fresh = false; return value; }
          return call(m.name, []);
        };
        f.valueOf = f.toString = f[Symbol.toPrimitive] = function () { return value; };
        return f;
      }
    });
  });
  Object.defineProperty(window, 'external', { value: Object.freeze(external) });

  var reported = null;
  function reportTitle() {
    if (document.title === reported) return;
    reported = document.title;
    var x = new XMLHttpRequest();
    x.open('POST', base + 'title', true);
    x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify(reported));
  }
  document.addEventListener('DOMContentLoaded', function () {
    reportTitle();
    new MutationObserver(reportTitle).observe(document.documentElement,
        { subtree: true, childList: true, characterData: true });
  });
})();
)js";

std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool IsAddressEnd(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '(' ||
           c == ')' || c == '<' || c == '>';
}

}  // namespace

std::string RewriteResourceUrls(std::string_view text, std::string_view prefix) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const bool atWord = i == 0 || !IsWordChar(text[i - 1]);
        if (!atWord || i + 4 > text.size() || Lower(text.substr(i, 4)) != "res:") {
            out += text[i++];
            continue;
        }
        size_t p = i + 4;
        size_t slashes = 0;
        while (p < text.size() && text[p] == '/')
            ++slashes, ++p;
        size_t end = p;
        while (end < text.size() && !IsAddressEnd(text[end]))
            ++end;
        std::string_view rest = text.substr(p, end - p);
        bool ok = slashes >= 1 && slashes <= 3;
        if (ok && slashes >= 2) {
            // res://<module>/...: the module is always this program.
            const size_t slash = rest.find('/');
            ok = slash != std::string_view::npos && slash > 0;
            if (ok) rest.remove_prefix(slash + 1);
        }
        std::string_view type = "23", id = rest;
        if (ok) {
            const size_t slash = rest.find('/');
            if (slash != std::string_view::npos) {
                type = rest.substr(0, slash);
                id = rest.substr(slash + 1);
            }
            ok = IsResourceToken(type) && IsResourceToken(id);
        }
        if (!ok) {
            out.append(text.substr(i, 4));
            i += 4;
            continue;
        }
        out.append(prefix);
        out += ResourceTokenPart(type) + "/" + ResourceTokenPart(id);
        i = end;
    }
    return out;
}

std::string InjectIntoHead(std::string_view html, std::string_view markup) {
    const std::string lower = Lower(html);
    auto afterTag = [&](const char* tag) -> size_t {
        size_t at = 0;
        const size_t tagLength = strlen(tag);
        while ((at = lower.find(tag, at)) != std::string::npos) {
            const char next = at + tagLength < lower.size() ? lower[at + tagLength] : '\0';
            if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
                const size_t close = lower.find('>', at);
                return close == std::string::npos ? std::string::npos : close + 1;
            }
            at += tagLength;
        }
        return std::string::npos;
    };
    size_t at = afterTag("<head");
    if (at == std::string::npos) at = afterTag("<html");
    if (at == std::string::npos) at = afterTag("<!doctype");
    if (at == std::string::npos) at = html.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::string out(html.substr(0, at));
    out.append(markup);
    out.append(html.substr(at));
    return out;
}

std::string_view BridgeScript() { return kBridgeScript; }
