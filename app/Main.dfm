object Form1: TForm1
  Left = 137
  Top = 91
  AutoScroll = False
  ActiveControl = Memo1
  HorzScrollBar.Visible = False
  VertScrollBar.Visible = False
  Caption = 'Quorvant  - ZELMO '
  ClientHeight = 300
  ClientWidth = 469
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poScreenCenter
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnResize = FormResize
  PixelsPerInch = 96
  TextHeight = 13
  object Memo1: TMemo
    Left = 0
    Top = 32
    Width = 469
    Height = 265
    Lines.Strings = (
        '')
    TabOrder = 0
    OnEnter = Memo1Enter
    OnKeyPress = Memo1KeyPress
  end
  object Comm1: TSerialLink
    Port = tptTwo
    BaudRate = tbr2400
    XonLim = 1000
    XoffLim = 1000
    Flags = []
    OnReceiveData = Comm1Receive
  end
  object Panel1: TPanel
    Left = 0
    Top = 33
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton1: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM1'
    end
    object Panel21: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel13: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel2: TPanel
    Left = 0
    Top = 66
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton2: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM2'
      OnClick = SpeedButton2Click
    end
    object Panel22: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel14: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel3: TPanel
    Left = 0
    Top = 99
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton3: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM3'
    end
    object Panel23: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel15: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel4: TPanel
    Left = 0
    Top = 132
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton4: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM4'
    end
    object Panel24: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel16: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel5: TPanel
    Left = 0
    Top = 165
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton5: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM5'
    end
    object Panel25: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel17: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel6: TPanel
    Left = 0
    Top = 198
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton6: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM6'
    end
    object Panel26: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel18: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel7: TPanel
    Left = 0
    Top = 231
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton7: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM7'
    end
    object Panel27: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel19: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel8: TPanel
    Left = 0
    Top = 264
    Width = 469
    Height = 33
    Align = alTop
    Caption = ''
    object SpeedButton8: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM8'
    end
    object Panel28: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = ''
    end
    object Panel20: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = ''
    end
  end
  object Panel9: TPanel
    Left = 0
    Top = 0
    Width = 469
    Height = 33
    Align = alTop
    Caption = 'Panel9'
    object Panel10: TPanel
      Left = 1
      Top = 1
      Width = 67
      Height = 31
      Align = alLeft
      Caption = 'COM Port'
      OnClick = Panel10Click
    end
    object Panel11: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = 'ATI3'
    end
    object Panel12: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = 'ATH3'
    end
  end
  object Timer1: TTimer
    Interval = 100
    OnTimer = Timer1Timer
  end
  object Timer2: TTimer
    Enabled = False
    OnTimer = Timer2Timer
  end
  object Timer3: TTimer
    Enabled = False
    Interval = 800
    OnTimer = Timer3Timer
  end
end
