// PNG transparency for engines that draw a PNG's alpha channel as a solid colour (IE 6; the
// pages load this script for that engine only). An element of class "png" gets its background
// picture through the engine's alpha image filter instead. The filter shows the picture from
// its top left corner, so a button shows its normal state.
(function () {
  function fix(element) {
    var found = /url\(\s*["']?([^"')]+)["']?\s*\)/.exec(element.currentStyle.backgroundImage);
    if (!found) {
      return;
    }
    element.runtimeStyle.backgroundImage = 'none';
    element.runtimeStyle.filter = 'progid:DXImageTransform.Microsoft.AlphaImageLoader(src=\'' +
        found[1] + '\', sizingMethod=\'crop\')';
  }

  if (!window.attachEvent) {
    return;
  }
  window.attachEvent('onload', function () {
    var all = document.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++) {
      if (/(^|\s)png(\s|$)/.test(all[i].className)) {
        fix(all[i]);
      }
    }
  });
})();
