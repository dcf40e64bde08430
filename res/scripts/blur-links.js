// A link gives its focus up as soon as it receives it, so that a clicked link shows no focus
// frame on these picture pages.
jQuery(function ($) {
  $(document).on('focusin', 'a', function () {
    this.blur();
  });
});
