# Sourced by the walk scripts: the expense form's fields, from the main
# window's top-left corner (X, Y, and the walk's click and key helpers); a
# new expense needs a description, a payee and a category.
fill_expense() {  # amount digits, description
  click 566 217 0.3
  xdotool type --delay 60 "$1"; sleep 0.3
  click 598 251 0.3
  xdotool type --delay 40 "$2"
  click 598 286 0.3
  xdotool type --delay 40 "Corner Cafe"; sleep 0.3
  close_list
  click 620 322 0.8
  click 603 475 0.6
}
