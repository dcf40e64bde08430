// Styled check boxes. Every <input type="checkbox" class="styled"> is hidden and drawn as a
// 19 x 25 picture cut from a strip of four states: clear, clear pressed, ticked, ticked
// pressed. The check routine is the program's multi-client switch: ticking asks the program
// (which shows its notice) and keeps the tick only when the program agrees; clearing turns the
// switch off.
(function ($) {
  var STATE_HEIGHT = 25;

  function draw(face, input, pressed) {
    var state = (input.checked ? 2 : 0) + (pressed ? 1 : 0);
    face.css('background-position', '0 -' + state * STATE_HEIGHT + 'px');
  }

  function check(input) {
    if (input.checked) {
      window.external.closeSwitch();
      input.checked = false;
    } else {
      input.checked = window.external.openSwitch() != 0;
    }
  }

  $(function () {
    var boxes = [];
    $('input.styled[type=checkbox]').each(function () {
      var input = this;
      var face = $('<span class="checkbox"></span>').insertBefore(input);
      $(input).hide();
      boxes.push({ face: face, input: input });
      face.mousedown(function () {
        draw(face, input, true);
        return false;
      });
      face.mouseup(function () {
        check(input);
        draw(face, input, false);
      });
      draw(face, input, false);
    });

    // A release anywhere (also off the box it was pressed on) shows every box as it is.
    $(document).mouseup(function () {
      $.each(boxes, function (i, box) {
        draw(box.face, box.input, false);
      });
    });
  });
})(jQuery);
