// The "On this page" menu: pkgdown.js calls Toc.init() with the page's
// headings, and this builds the nested list of links to them that pkgdown's
// styles and Bootstrap's scrollspy expect, from the two highest heading levels
// present. (pkgdown's own template takes bootstrap-toc from a CDN for this;
// the site is read offline, and no package registry carries that library.)
window.Toc = {
  init: function (options) {
    var $nav = options.$nav;
    var headings = options.$scope.filter("[id]:not([data-toc-skip])").get();
    if (!$nav.length || !headings.length) return;
    var level = function (heading) { return Number(heading.tagName.charAt(1)); };
    var top = Math.min.apply(null, headings.map(level));
    var $list = $('<ul class="nav navbar-nav"></ul>').appendTo($nav);
    var $sublist = null;
    headings.forEach(function (heading) {
      var depth = level(heading) - top;
      if (depth > 1) return;
      var $link = $('<a class="nav-link"></a>')
        .attr("href", "#" + heading.id)
        .text($(heading).data("toc-text") || $(heading).text().trim());
      var $item = $("<li></li>").append($link);
      if (depth === 0 || !$list.children().length) {
        $list.append($item);
        $sublist = null;
      } else {
        if (!$sublist) $sublist = $('<ul class="nav navbar-nav"></ul>').appendTo($list.children().last());
        $sublist.append($item);
      }
    });
  }
};
