#!/usr/bin/python3
"""The web pages of --html in a real browser: headless Chromium through
chromedriver (Debian's chromium, chromium-driver and python3-selenium).

  htmlpage_browser.py VARNELLO-SHEETS browser [LAYOUT]   the folder page and the tree page
  htmlpage_browser.py VARNELLO-SHEETS tidy [LAYOUT]      both pages through tidy

LAYOUT: screen (default), the sheets; print, the printed pages (--layout print).

Exit code 77 (skipped) when the browser or tidy is not there or cannot start.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIPPED = 77

try:
    from PIL import Image
except ImportError:
    print("skipped: python3-pil is not installed")
    sys.exit(SKIPPED)

# Picture names that need care in a link and in the page's text; the run
# orders them by the locale's collation, which the page's order tells.
NAMES = [
    b"a b.jpg", b"c#1.jpg", b"d?x=1&y=2.jpg", b"e<b>\".jpg", b"f'g.jpg",
    b"g%41 & more.jpg", b"h \xe9\xff <x>.jpg", b"i \xc3\xa9t\xc3\xa9.jpg", b"j.jpg", b"k.jpg",
]
# Each picture one colour, far from the white sheet and black text, so that
# its thumbnail can be found on the sheet.
COLOURS = [
    (220, 30, 30), (30, 160, 30), (30, 30, 220), (220, 200, 20), (200, 30, 200),
    (20, 190, 200), (240, 130, 20), (120, 60, 20), (100, 100, 240), (30, 100, 60),
]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def make_tree(top):
    pics = os.path.join(top, b"pics")
    os.makedirs(os.path.join(pics, b"sub one", b"deep#2"))
    for name, colour in zip(NAMES, COLOURS):
        Image.new("RGB", (64, 48), colour).save(os.path.join(pics, name), "JPEG", quality=95)
    for folder in (b"sub one", b"sub one/deep#2"):
        for i in range(2):
            Image.new("RGB", (40, 40), COLOURS[i]).save(os.path.join(pics, folder, b"p%d.jpg" % i), "JPEG")
    return pics


# The layouts the pages are made for; A5 at 150 ppi keeps a printed page
# within the browser's window.
LAYOUTS = {
    "screen": [],
    "print": ["--layout", "print", "--paper", "a5", "--ppi", "150"],
}


def run_sheets(program, pics, layout):
    result = subprocess.run([program, "--html", "--recursive", "--columns", "3", "--rows", "3", "--quiet"]
                            + LAYOUTS[layout] + [os.fsdecode(pics)], capture_output=True)
    if result.returncode != 0:
        fail("varnello-sheets: %r %r" % (result.stdout, result.stderr))


def thumbnail_boxes(sheet_path):
    """Each picture's colour's bounding box on the sheet, by colour index."""
    image = Image.open(sheet_path).convert("RGB")
    width, height = image.size
    boxes = {}
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            r, g, b = pixels[x, y]
            # The paper and the text: most of a printed page.
            if (r > 235 and g > 235 and b > 235) or (r < 20 and g < 20 and b < 20):
                continue
            for index, (cr, cg, cb) in enumerate(COLOURS):
                if abs(r - cr) < 28 and abs(g - cg) < 28 and abs(b - cb) < 28:
                    box = boxes.get(index)
                    boxes[index] = (x, y, x, y) if box is None else (
                        min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
                    break
    return boxes


def tidy_check(program, layout):
    tidy = shutil.which("tidy")
    if not tidy:
        print("skipped: tidy is not installed")
        sys.exit(SKIPPED)
    with tempfile.TemporaryDirectory() as top:
        pics = make_tree(os.fsencode(top))
        run_sheets(program, pics, layout)
        tidy_pages(tidy, pics, layout)
    print("tidy: both pages are valid (%s)" % layout)


def tidy_pages(tidy, pics, layout):
    for page in (b"Index.html", b"index-tree.html", b"sub one/Index.html"):
        path = os.path.join(pics, page)
        result = subprocess.run([tidy, "-q", "-e", "--show-warnings", "yes", path], capture_output=True)
        # Debian's tidy predates the HTML standard's loading="lazy".
        problems = [line for line in result.stderr.decode(errors="replace").splitlines()
                    if line and 'proprietary attribute "loading"' not in line]
        if result.returncode > 1 or problems:
            fail("tidy on %r (%s): %s" % (page, layout, "\n".join(problems)))


def start_browser(profile):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("skipped: python3-selenium is not installed")
        sys.exit(SKIPPED)
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("skipped: chromium or chromedriver is not installed")
        sys.exit(SKIPPED)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1000,1400", "--user-data-dir=" + profile):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    try:
        return webdriver.Chrome(service=Service(driver), options=options)
    except Exception as error:  # no display, no sandbox, a broken install
        print("skipped: the browser cannot start: %s" % str(error).splitlines()[0])
        sys.exit(SKIPPED)


def drain_logs(browser):
    """Forgets what the browser did before the page is loaded (its own new tab page)."""
    browser.get_log("performance")
    browser.get_log("browser")


def requested_urls(browser):
    """What our pages asked for; the browser's own pages (its new tab page)
    are not ours."""
    urls = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            params = message["params"]
            if params.get("documentURL", "").startswith("file:") or params["request"]["url"].startswith("file:"):
                urls.append(params["request"]["url"])
    return urls


def console_errors(browser):
    return [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]


def file_path_of(url):
    parsed = urllib.parse.urlsplit(url)
    if parsed.scheme != "file":
        fail("not a file: %s" % url)
    return urllib.parse.unquote_to_bytes(parsed.path)


def wait_for_url(browser, old):
    deadline = time.monotonic() + 5
    while browser.current_url == old and time.monotonic() < deadline:
        time.sleep(0.05)
    return browser.current_url


def check_requests(browser, folder):
    urls = requested_urls(browser)
    if not any(url.endswith(".jpg") for url in urls):
        fail("no sheet among the requests seen: %r" % urls)
    for url in urls:
        if url.startswith("data:") or url == "about:blank":
            continue
        if not file_path_of(url).startswith(folder + b"/"):
            fail("a request left the page's folder: %s" % url)
    errors = console_errors(browser)
    if errors:
        fail("console errors: %r" % errors)


def check_folder_page(browser, pics):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.action_chains import ActionChains

    page_url = "file://" + urllib.parse.quote(pics + b"/Index.html")
    drain_logs(browser)
    browser.get(page_url)
    areas = browser.find_elements(By.TAG_NAME, "area")
    if len(areas) != len(NAMES):
        fail("%d areas for %d pictures" % (len(areas), len(NAMES)))
    hrefs = [file_path_of(area.get_attribute("href")) for area in areas]
    if sorted(hrefs) != sorted(pics + b"/" + name for name in NAMES):
        fail("links %r" % hrefs)
    # The pictures in the run's order.
    order = [href[len(pics) + 1:] for href in hrefs]
    for area, name in zip(areas, order):
        # Its name for a screen reader: the cell's lines, the file name first.
        shown = name.decode("utf-8", errors="replace")
        if not area.accessible_name.startswith(shown + ", "):
            fail("accessible name %r for %r" % (area.accessible_name, shown))

    # Every thumbnail, where the sheet shows it on the rendered page, hits
    # its own area: corners and centre.
    for page_number, sheet in ((1, b"Index1.jpg"), (2, b"Index2.jpg")):
        boxes = thumbnail_boxes(os.path.join(pics, sheet))
        image = browser.find_element(By.CSS_SELECTOR, "img[usemap='#sheet-%d']" % page_number)
        browser.execute_script("arguments[0].scrollIntoView(true)", image)
        natural = browser.execute_script("return [arguments[0].naturalWidth, arguments[0].clientWidth]", image)
        if natural[0] != natural[1] or natural[0] == 0:
            fail("sheet %d not shown at its size: %r" % (page_number, natural))
        first = (page_number - 1) * 9
        for name in order[first:first + 9]:
            index = NAMES.index(name)
            if index not in boxes:
                fail("thumbnail %r not found on %r" % (name, sheet))
            left, top, right, bottom = boxes[index]
            for x, y in ((left, top), (right, top), (left, bottom), (right, bottom),
                         ((left + right) // 2, (top + bottom) // 2)):
                hit = browser.execute_script(
                    "const r = arguments[0].getBoundingClientRect();"
                    "const e = document.elementFromPoint(r.left + arguments[1] + 0.5, r.top + arguments[2] + 0.5);"
                    "return e && e.tagName === 'AREA' ? e.href : (e ? e.tagName : null);", image, x, y)
                if not hit or not hit.startswith("file:") or file_path_of(hit) != pics + b"/" + name:
                    fail("point (%d, %d) of thumbnail %r hits %r" % (x, y, name, hit))
    check_requests(browser, pics)

    seventh = pics + b"/" + order[6]
    # By click, at the centre of the 7th thumbnail.
    browser.get(page_url)
    image = browser.find_element(By.CSS_SELECTOR, "img[usemap='#sheet-1']")
    left, top, right, bottom = thumbnail_boxes(os.path.join(pics, b"Index1.jpg"))[NAMES.index(order[6])]
    width = image.size["width"]
    height = image.size["height"]
    browser.execute_script("arguments[0].scrollIntoView(true)", image)
    ActionChains(browser).move_to_element_with_offset(
        image, (left + right) // 2 - width // 2, (top + bottom) // 2 - height // 2).click().perform()
    if file_path_of(wait_for_url(browser, page_url)) != seventh:
        fail("click went to %s" % browser.current_url)

    # By keyboard: Tab reaches every area in the sheets' order; from the
    # top again, the 7th and Enter.
    def tab_through(count):
        for number in range(1, count + 1):
            ActionChains(browser).send_keys(Keys.TAB).perform()
            focused = browser.switch_to.active_element
            if (focused.tag_name != "area"
                    or file_path_of(focused.get_attribute("href")) != pics + b"/" + order[number - 1]):
                fail("Tab %d reached %s %r" % (number, focused.tag_name, focused.get_attribute("href")))

    browser.get(page_url)
    tab_through(len(order))
    browser.get(page_url)
    tab_through(7)
    ActionChains(browser).send_keys(Keys.ENTER).perform()
    if file_path_of(wait_for_url(browser, page_url)) != seventh:
        fail("Enter went to %s" % browser.current_url)


def check_tree_page(browser, pics):
    from selenium.webdriver.common.by import By

    drain_logs(browser)
    browser.get("file://" + urllib.parse.quote(pics + b"/index-tree.html"))
    links = [file_path_of(a.get_attribute("href")) for a in browser.find_elements(By.CSS_SELECTOR, "li a")]
    expected = [pics + b"/Index.html", pics + b"/sub one/Index.html", pics + b"/sub one/deep#2/Index.html"]
    if links != expected:
        fail("tree page links %r" % links)
    for path in links:
        if not os.path.isfile(path):
            fail("tree page link does not resolve: %r" % path)
    # Its first sheets are shown.
    for image in browser.find_elements(By.CSS_SELECTOR, "li img"):
        browser.execute_script("arguments[0].scrollIntoView(true)", image)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        widths = browser.execute_script(
            "return [...document.querySelectorAll('li img')].map(i => i.complete ? i.naturalWidth : 0)")
        if len(widths) == 3 and all(widths):
            break
        time.sleep(0.05)
    else:
        fail("first sheets not shown: %r" % widths)
    check_requests(browser, pics)


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] not in LAYOUTS):
        print(__doc__)
        return 2
    program = sys.argv[1]
    layout = sys.argv[3] if len(sys.argv) == 4 else "screen"
    if sys.argv[2] == "tidy":
        tidy_check(program, layout)
        return 0
    with tempfile.TemporaryDirectory() as top:
        pics = make_tree(os.fsencode(top))
        run_sheets(program, pics, layout)
        browser = start_browser(os.path.join(top, "profile"))
        try:
            check_folder_page(browser, pics)
            check_tree_page(browser, pics)
        finally:
            browser.quit()
    print("browser: the folder page and the tree page work (%s)" % layout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
