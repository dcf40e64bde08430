// Tabs and menus. A hovered entry carries the class "hover" (older engines know :hover on
// links only). A click on a tab makes it the current one and shows the panel that its
// data-panel attribute names, hiding that panel's siblings.
jQuery(function ($) {
  $('.menu li, .tabs li').hover(function () {
    $(this).addClass('hover');
  }, function () {
    $(this).removeClass('hover');
  });

  $('.tabs li').click(function () {
    var tab = $(this);
    tab.addClass('current').siblings().removeClass('current');
    var panel = document.getElementById(tab.attr('data-panel') || '');
    if (panel) {
      $(panel).show().siblings('.tab-panel').hide();
    }
  });
});
