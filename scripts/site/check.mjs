// Opens the documentation site in headless Chromium as a reader would and
// checks it: every page reachable from the home page loads with its styles
// and scripts and without script errors, every image loads, every internal
// link (and #anchor) leads somewhere, the search finds pages, nothing is
// fetched from outside the site, no code block or table is cut at the right
// or runs past the page at a wide and a narrow window, and no page shows a
// path of the machine the site was built on. Pages are served from
// 127.0.0.1 only.
//
//   node scripts/site/check.mjs SITE_DIR SCREENSHOT_DIR   check the site, keep screenshots
//                                                         of every page at both widths
//   node scripts/site/check.mjs --self-test SITE_DIR      break a copy in known ways and
//                                                         require the check to report each
import { chromium } from "playwright-core";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
  "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];
// Pages that must be there and render: the home page, the reference index and the article.
const KEY_PAGES = ["index.html", "reference/index.html", "articles/zelvora.html"];
// Window widths every page must fit: a wide desktop window and a narrow one.
const WIDTHS = [1400, 800];
// Paths of a build machine (home and scratch directories, temporary files).
const MACHINE_PATH = /(?:^|[\s"'`(=:,])((?:\/(?:work|tmp|home|root|scratch|Users)\/|[A-Z]:\\Users\\)[^\s"'`),;]*)/m;
const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript",
  ".json": "application/json", ".map": "application/json", ".xml": "application/xml",
  ".png": "image/png", ".svg": "image/svg+xml", ".txt": "text/plain; charset=utf-8",
  ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf",
  ".eot": "application/vnd.ms-fontobject",
};

// A static server like a web host's: a directory serves its index.html, and
// one asked for without its trailing slash redirects to it.
function serve(root) {
  const server = http.createServer((request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    let file = path.join(root, path.normalize(urlPath));
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) {
      if (!urlPath.endsWith("/")) {
        response.writeHead(301, { location: urlPath + "/" }).end();
        return;
      }
      file = path.join(file, "index.html");
    }
    if (!fs.existsSync(file)) {
      response.writeHead(404).end("not found");
      return;
    }
    response.writeHead(200, { "content-type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function tally() {
  const failures = [];
  let passed = 0;
  return {
    failures,
    get passed() { return passed; },
    expect(ok, message) { if (ok) passed++; else failures.push(message); },
  };
}

// What a reader's browser sees on one loaded page.
function readPage() {
  const defined = (name) => typeof window[name] !== "undefined";
  return document.fonts.load('900 16px "Font Awesome 5 Free"').catch(() => []).then((faces) => ({
    ids: [...document.querySelectorAll("[id], a[name]")].map((e) => e.id || e.getAttribute("name")),
    links: [...document.querySelectorAll("a[href]")].map((a) => a.href),
    images: [...document.querySelectorAll("img")].map((img) => ({ src: img.src, loaded: img.complete && img.naturalWidth > 0 })),
    mainText: (document.querySelector("main")?.innerText ?? "").trim().length,
    navbarStyled: getComputedStyle(document.querySelector("nav.navbar") ?? document.body).display === "flex",
    missingLibraries: ["jQuery", "Toc", "Headroom", "ClipboardJS", "Fuse", "Mark"].filter((name) => !defined(name))
      .concat(defined("jQuery") && jQuery.fn.autocomplete ? [] : ["autocomplete.js"]),
    iconFontLoaded: faces.length > 0 && faces.every((face) => face.status === "loaded"),
    mathematics: document.querySelectorAll(".math, .reqn, script[type^='math/tex']").length,
    headings: document.querySelectorAll("main h2[id]").length,
    tocLinks: document.querySelectorAll("#toc a.nav-link").length,
    hasToc: document.querySelector("#toc") !== null,
    codeBlocks: document.querySelectorAll("div.sourceCode").length,
    copyButtons: document.querySelectorAll(".btn-copy-ex").length,
    text: document.body.innerText,
  }));
}

// Elements of the page's content that a reader cannot see whole at the
// current width: cut at the right (content wider than the box, hidden or
// behind a scroll bar), or running past the right edge of the content or
// of the window.
function readLayout() {
  const main = document.querySelector("main") ?? document.body;
  const right = Math.min(main.getBoundingClientRect().right, document.documentElement.clientWidth);
  const describe = (e) => `${e.tagName.toLowerCase()}${e.className ? "." + String(e.className).trim().split(/\s+/).join(".") : ""}` +
    ` "${(e.innerText ?? "").trim().slice(0, 50).replace(/\s+/g, " ")}"`;
  const boxes = [...main.querySelectorAll("*")].filter((e) => e.clientWidth > 0);
  return {
    cut: boxes.filter((e) => e.scrollWidth > e.clientWidth + 1).map(describe),
    past: boxes.filter((e) => ["PRE", "TABLE", "IMG", "DIV"].includes(e.tagName) &&
      e.getBoundingClientRect().right > right + 1).map(describe),
    pageScrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth + 1,
  };
}

// Reads the layout of the loaded page at each width, with a screenshot of each.
async function checkWidths(page, checks, pagePath, screenshotDir) {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await page.waitForTimeout(50);
    const layout = await page.evaluate(readLayout);
    checks.expect(layout.cut.length === 0, `${pagePath} at ${width} px: cut at the right: ${layout.cut.slice(0, 3).join("; ")}`);
    checks.expect(layout.past.length === 0, `${pagePath} at ${width} px: runs past the right edge: ${layout.past.slice(0, 3).join("; ")}`);
    checks.expect(!layout.pageScrolls, `${pagePath} at ${width} px: the page scrolls sideways`);
    if (screenshotDir) {
      const file = path.join(screenshotDir, String(width), pagePath.replace(/\//g, "-").replace(/\.html$/, ".png"));
      fs.mkdirSync(path.dirname(file), { recursive: true });
      await page.screenshot({ path: file, fullPage: true });
    }
  }
  await page.setViewportSize({ width: 1280, height: 900 });
}

// Chromium with a fresh profile, allowed to fetch from the site's server only:
// any other request is aborted and listed in outsideFetches.
async function openBrowser(origin, outsideFetches) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "site-check-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 900 },
  });
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + "/")) return route.continue();
    outsideFetches.push(url);
    return route.abort();
  });
  return { context, close: async () => { await context.close(); fs.rmSync(profile, { recursive: true, force: true }); } };
}

// What goes wrong while a page loads: script errors and files that do not
// load, one entry each in log.problems, which the caller empties before each page.
function logLoadProblems(page, relative, origin) {
  const log = { problems: new Map() };
  page.on("pageerror", (error) => log.problems.set(error.message, `script error: ${error.message}`));
  page.on("response", (response) => {
    if (response.status() >= 400) log.problems.set(response.url(), `${response.status()} for ${relative(response.url())}`);
  });
  page.on("requestfailed", (request) => {
    const url = request.url();
    if (url.startsWith(origin) && !log.problems.has(url)) {
      log.problems.set(url, `failed to load ${relative(url)}: ${request.failure()?.errorText}`);
    }
  });
  return log;
}

function checkPage(checks, pagePath, seen, loadProblems, outsideFetches, relative) {
  checks.expect(loadProblems.size === 0, `${pagePath}: ${[...loadProblems.values()].join("; ")}`);
  checks.expect(outsideFetches.length === 0, `${pagePath}: fetches from outside the site: ${outsideFetches.join(", ")}`);
  checks.expect(seen.navbarStyled, `${pagePath}: the navbar is not styled (Bootstrap's CSS did not apply)`);
  checks.expect(seen.missingLibraries.length === 0, `${pagePath}: libraries not loaded: ${seen.missingLibraries.join(", ")}`);
  checks.expect(seen.iconFontLoaded, `${pagePath}: the icon font (Font Awesome) does not load`);
  checks.expect(seen.mathematics === 0, `${pagePath}: has mathematics, but the site carries no MathJax`);
  checks.expect(seen.mainText > 0, `${pagePath}: the page's main content is empty`);
  if (seen.hasToc && seen.headings > 0) {
    checks.expect(seen.tocLinks >= seen.headings, `${pagePath}: "On this page" lists ${seen.tocLinks} of ${seen.headings} sections`);
  }
  checks.expect(seen.copyButtons === seen.codeBlocks, `${pagePath}: ${seen.copyButtons} copy buttons for ${seen.codeBlocks} code blocks`);
  for (const image of seen.images) {
    checks.expect(image.loaded, `${pagePath}: image ${relative(image.src)} does not load`);
  }
  const machinePath = seen.text.match(MACHINE_PATH);
  checks.expect(!machinePath, `${pagePath}: shows a machine path: ${machinePath?.[1]}`);
}

// Sorts a page's links: pages to visit, other files of the site, #anchors to
// look up once their page has been read, and links to other sites (counted).
function followLinks(checks, pagePath, seen, crawl, origin, relative) {
  for (const link of seen.links) {
    const url = new URL(link);
    if (!url.href.startsWith(origin + "/")) {
      if (url.protocol === "http:" || url.protocol === "https:") crawl.externalLinks++;
      else if (url.protocol !== "mailto:") checks.expect(false, `${pagePath}: link outside the web: ${link}`);
      continue;
    }
    crawl.internalLinks++;
    const target = relative(url.origin + url.pathname).replace(/\/$/, "/index.html");
    if (url.hash.length > 1) crawl.fragments.push([pagePath, target, decodeURIComponent(url.hash.slice(1))]);
    if (target.endsWith(".html")) crawl.queue.push([target, pagePath]);
    else crawl.files.set(target, pagePath);
  }
}

async function checkLinkTargets(checks, crawl, context, origin) {
  for (const [file, from] of crawl.files) {
    const response = await context.request.get(`${origin}/${file}`);
    checks.expect(response.status() === 200, `${from}: link to ${file}, which answers ${response.status()}`);
  }
  for (const [from, target, id] of crawl.fragments) {
    const ids = crawl.pages.get(target)?.ids;
    if (ids) checks.expect(ids.includes(id), `${from}: link to ${target}#${id}, which has no such anchor`);
    else checks.expect(false, `${from}: link to ${target}#${id}, a page that does not load`);
  }
}

function checkKeyPages(checks, pages, root, origin) {
  for (const key of KEY_PAGES) {
    const seen = pages.get(key);
    checks.expect(seen, `${key}: not reached from the home page`);
    checks.expect(seen?.mainText > 500, `${key}: renders ${seen?.mainText ?? 0} characters of content`);
  }
  const topics = fs.readdirSync(path.join(root, "reference")).filter((f) => f.endsWith(".html") && f !== "index.html");
  for (const topic of topics) {
    checks.expect(pages.get("reference/index.html")?.links.includes(`${origin}/reference/${topic}`),
      `reference/index.html: does not list ${topic}`);
  }
}

// Visits every page that a link leads to from the home page, and checks each.
async function checkSite(root, screenshotDir) {
  const checks = tally();
  const server = await serve(root);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const relative = (url) => (url.startsWith(origin) ? url.slice(origin.length + 1) || "index.html" : url);
  const outsideFetches = [];
  const browser = await openBrowser(origin, outsideFetches);
  const page = await browser.context.newPage();
  const crawl = {
    pages: new Map(),                      // page path -> what it holds, or null if it did not load
    queue: [["index.html", "the start"]],  // [page path, the page that links to it]
    fragments: [],                         // [linking page, page path, anchor]
    files: new Map(),                      // linked files that are not pages -> a page that links to them
    internalLinks: 0,
    externalLinks: 0,
  };
  const loadLog = logLoadProblems(page, relative, origin);
  while (crawl.queue.length) {
    const [pagePath, linkedFrom] = crawl.queue.shift();
    if (crawl.pages.has(pagePath)) continue;
    outsideFetches.length = 0;
    loadLog.problems = new Map();
    const response = await page.goto(`${origin}/${pagePath}`, { waitUntil: "load" }).catch((error) => error);
    const status = response?.status?.();
    checks.expect(status === 200, `${pagePath}: does not load (${status ?? response.message}), linked from ${linkedFrom}`);
    if (status !== 200) { crawl.pages.set(pagePath, null); continue; }
    const seen = await page.evaluate(readPage);
    crawl.pages.set(pagePath, seen);
    checkPage(checks, pagePath, seen, loadLog.problems, outsideFetches, relative);
    followLinks(checks, pagePath, seen, crawl, origin, relative);
    await checkWidths(page, checks, pagePath, screenshotDir);
  }
  await checkLinkTargets(checks, crawl, browser.context, origin);
  checkKeyPages(checks, crawl.pages, root, origin);
  await checkSearch(page, origin, checks);

  const unlinked = listPages(root).filter((p) => !crawl.pages.has(p) && p !== "404.html");
  await browser.close();
  server.close();
  const images = [...crawl.pages.values()].reduce((n, p) => n + (p?.images.length ?? 0), 0);
  return { checks, pages: crawl.pages.size, images, internalLinks: crawl.internalLinks, externalLinks: crawl.externalLinks, unlinked };
}

// The search box loads search.json on focus and, once it has, lists the pages
// that match what one types.
async function checkSearch(page, origin, checks) {
  const suggestions = await (async () => {
    await page.goto(`${origin}/index.html`);
    await page.focus("#search-input");
    await page.waitForFunction(() => !document.querySelector("#search-input").classList.contains("loading"),
      null, { timeout: 5000 });
    await page.keyboard.type("penalty");
    await page.waitForSelector(".aa-suggestion", { timeout: 5000 });
    return page.$$eval(".aa-suggestion", (items) => items.map((item) => item.textContent));
  })().catch(() => []);
  checks.expect(suggestions.some((text) => !text.includes("No results found")), "search: typing 'penalty' lists no page");
}

function listPages(root, dir = "") {
  return fs.readdirSync(path.join(root, dir), { withFileTypes: true }).flatMap((entry) => {
    const name = path.posix.join(dir, entry.name);
    if (entry.isDirectory()) return listPages(root, name);
    return name.endsWith(".html") ? [name] : [];
  });
}

// Faults a site can really have, each put into a copy of the site, and a
// piece of what the check must report for it.
const FAULTS = [
  ["an image that is missing", (s) => fs.rmSync(path.join(s, "reference/figures/demo-network.png")),
    "image reference/figures/demo-network.png does not load"],
  ["a link to a page that does not exist", (s) => edit(s, "reference/index.html", 'href="zelvora_score.html"', 'href="zelvora_scores.html"'),
    "reference/zelvora_scores.html: does not load"],
  ["a link to an anchor that does not exist", (s) => edit(s, "articles/zelvora.html", 'href="#data"', 'href="#no-such-section"'),
    "link to articles/zelvora.html#no-such-section"],
  ["a script from a CDN", (s) => edit(s, "news/index.html", "</head>", '<script src="https://cdn.jsdelivr.net/npm/jquery/dist/jquery.min.js"></script></head>'),
    "news/index.html: fetches from outside the site: https://cdn.jsdelivr.net/"],
  ["a library missing from the site", (s) => fs.rmSync(path.join(s, "lib/fuse.js/dist/fuse.js")),
    "libraries not loaded: Fuse"],
  ["Bootstrap's styles missing from the site", (s) => fs.rmSync(path.join(s, "deps", fs.readdirSync(path.join(s, "deps")).find((d) => d.startsWith("bootstrap-")), "bootstrap.min.css")),
    "the navbar is not styled"],
  ["the icon font missing from the site", (s) => fs.rmSync(path.join(s, "lib/@fortawesome/fontawesome-free/webfonts"), { recursive: true }),
    "the icon font (Font Awesome) does not load"],
  ["a code block cut at the right", (s) => edit(s, "reference/zelvora.html", "<main", `<main><pre style="white-space: pre; overflow-x: auto">${"x <- 1; ".repeat(40)}</pre></main><main`),
    "reference/zelvora.html at 1400 px: cut at the right: pre"],
  ["a table behind a scroll bar", (s) => edit(s, "news/index.html", "<main", `<main><table style="display: block; overflow-x: auto; max-width: 600px"><tr>${'<td style="white-space: nowrap">a long cell of results</td>'.repeat(6)}</tr></table></main><main`),
    "news/index.html at 1400 px: cut at the right: table"],
  ["a box wider than a narrow window", (s) => edit(s, "authors.html", "<main", '<main><div style="width: 1000px">a wide figure</div></main><main'),
    "authors.html at 800 px: runs past the right edge: div"],
  ["a path of the build machine", (s) => edit(s, "articles/zelvora.html", "<main", "<main><p>installed from /home/someone/Zelvora/.Rlib</p></main><main"),
    "articles/zelvora.html: shows a machine path: /home/someone/Zelvora/.Rlib"],
];

function edit(site, file, from, to) {
  const text = fs.readFileSync(path.join(site, file), "utf8");
  if (!text.includes(from)) throw new Error(`self-test: ${file} has no ${from} to break`);
  fs.writeFileSync(path.join(site, file), text.replace(from, to));
}

async function selfTest(site) {
  const broken = fs.mkdtempSync(path.join(os.tmpdir(), "site-check-broken-"));
  fs.cpSync(site, broken, { recursive: true });
  for (const [, breakIt] of FAULTS) breakIt(broken);
  const { checks } = await checkSite(broken);
  fs.rmSync(broken, { recursive: true, force: true });
  const results = tally();
  for (const [fault, , report] of FAULTS) {
    const reported = checks.failures.find((f) => f.includes(report));
    results.expect(reported, `not reported: ${fault} (expected "${report}")`);
    if (reported) console.log(`${fault}: reported as "${reported.slice(0, 160)}"`);
  }
  return results;
}

async function main([first, ...rest]) {
  if (first === "--self-test") {
    const results = await selfTest(rest[0]);
    results.failures.forEach((f) => console.log(`FAIL ${f}`));
    console.log(`site check self-test: ${results.passed} passed, ${results.failures.length} failed`);
    return results.failures.length === 0;
  }
  const screenshotDir = rest[0];
  if (screenshotDir) fs.mkdirSync(screenshotDir, { recursive: true });
  const result = await checkSite(first, screenshotDir);
  console.log(`${result.pages} pages, ${result.images} images, ${result.internalLinks} links within the site, ` +
    `${result.externalLinks} links to other sites (not followed)`);
  if (result.unlinked.length) console.log(`pages no link leads to: ${result.unlinked.join(", ")}`);
  if (screenshotDir) console.log(`screenshots of every page at ${WIDTHS.join(" and ")} px in ${screenshotDir}`);
  result.checks.failures.forEach((f) => console.log(`FAIL ${f}`));
  console.log(`site check: ${result.checks.passed} passed, ${result.checks.failures.length} failed`);
  return result.checks.failures.length === 0;
}

process.exitCode = (await main(process.argv.slice(2))) ? 0 : 1;
