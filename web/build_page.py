#!/usr/bin/env python3
"""Puts permina.html together: the page's template with its style, the core's
script (the WebAssembly inside it, from emscripten's SINGLE_FILE), the roster
worker's script and the page's script, all inline.

The Content-Security-Policy allows exactly these inline scripts and this style
(by their SHA-256), WebAssembly, and workers from the page's own blob: URLs;
it forbids every connection, form submission and other source.

    build_page.py WEB_SOURCE_DIR CORE_JS OUTPUT_HTML
"""
import base64
import hashlib
import pathlib
import sys


def source_hash(text: str) -> str:
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def check_inline(name: str, text: str) -> None:
    # Inside <script> and <style> these would end the element early or
    # change how the parser reads the rest.
    lowered = text.lower()
    for bad in ("</script", "<!--", "</style"):
        if bad in lowered:
            sys.exit(f"build_page.py: {name} holds {bad!r}, which cannot stand inline")


def main() -> None:
    source = pathlib.Path(sys.argv[1])
    # The core's loader tries fetch() on the data: URL that holds the
    # WebAssembly before it decodes it itself; the policy refuses the fetch
    # (an error in the console). Without fetch in its scope it decodes at once.
    core = ("var PerminaCore = (function (fetch) {\n"
            + pathlib.Path(sys.argv[2]).read_text(encoding="utf-8")
            + "\nreturn PerminaCore;\n})(undefined);")
    output = pathlib.Path(sys.argv[3])
    template = (source / "page.html").read_text(encoding="utf-8")
    css = (source / "page.css").read_text(encoding="utf-8")
    page = (source / "page.js").read_text(encoding="utf-8")
    worker = (source / "roster_worker.js").read_text(encoding="utf-8")
    for name, text in (("the style", css), ("the core", core), ("the worker", worker), ("the page script", page)):
        check_inline(name, text)

    csp = "; ".join([
        "default-src 'none'",
        f"script-src {source_hash(core)} {source_hash(page)} 'wasm-unsafe-eval'",
        f"style-src {source_hash(css)}",
        "worker-src blob:",
        "connect-src 'none'",
        "img-src 'none'",
        "font-src 'none'",
        "form-action 'none'",
        "base-uri 'none'",
    ])
    html = template
    for key, value in (("@CSP@", csp), ("@CSS@", css), ("@CORE@", core), ("@WORKER@", worker), ("@PAGE@", page)):
        if html.count(key) != 1:
            sys.exit(f"build_page.py: the template must hold {key} once")
        html = html.replace(key, value)
    output.write_text(html, encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main()
