object ResourceForm: TForm
  Caption = 'From a resource'
  ClientWidth = 200
end
